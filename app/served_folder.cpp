#include "app/served_folder.h"

#include "platform/fs/beneath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace dualserv {
namespace {

// Errors that say the name leads to nothing servable, as opposed to a failure of the server.
bool NamesNothingServable(int error) {
    return error == ENOENT || error == ENOTDIR || error == EXDEV || error == ELOOP ||
           error == ENAMETOOLONG || error == EACCES;
}

} // namespace

std::optional<std::string> DocumentPathInFolder(std::string_view document) {
    // SECURITY: a NUL would cut the name short in the system call, naming another file.
    if (document.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= document.size()) {
        const std::size_t end = std::min(document.find_first_of("/\\", start), document.size());
        const std::string_view segment = document.substr(start, end - start);
        if (segment == "..") {
            // SECURITY: ".." at the folder itself would leave it.
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string path;
    for (const std::string_view segment : segments) {
        if (!path.empty())
            path += '/';
        path += segment;
    }
    return path;
}

TServedFolder::TServedFolder(const std::filesystem::path& folder)
    : directory_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    if (!directory_.IsOpen())
        throw EServedFolderError("Cannot open the HTTP folder \"" + folder.string() +
                                 "\": " + std::strerror(errno));
}

std::optional<TServedFile> TServedFolder::OpenRegularFile(std::string_view document) const {
    return Look(document).File;
}

TServedEntry TServedFolder::Look(std::string_view document) const {
    const std::optional<std::string> relative = DocumentPathInFolder(document);
    if (!relative)
        return {};
    if (relative->empty())
        return {std::nullopt, true};
    // SECURITY: resolved beneath the folder, so no symbolic link inside it leads out. Opening
    // does not block on a pipe or claim a terminal, whatever the name turns out to be.
    fs::UniqueFd handle(
        fs::OpenBeneath(directory_.Get(), *relative, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    if (!handle.IsOpen()) {
        if (NamesNothingServable(errno))
            return {};
        throw EServedFolderError("Cannot open \"" + *relative + "\": " + std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(handle.Get(), &status) != 0)
        throw EServedFolderError("Cannot look at \"" + *relative + "\": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return {std::nullopt, S_ISDIR(status.st_mode)};
    const std::size_t lastSlash = relative->rfind('/');
    std::string name = lastSlash == std::string::npos ? *relative : relative->substr(lastSlash + 1);
    const auto modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return {TServedFile{std::move(handle), std::move(name),
                        static_cast<std::uint64_t>(status.st_size), modified,
                        static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino)},
            false};
}

std::filesystem::path ProgramFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

} // namespace dualserv

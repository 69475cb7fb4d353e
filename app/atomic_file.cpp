#include "app/atomic_file.h"

#include "platform/fs/write_all.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& path, const char* what, int error = errno) {
    throw EFileWrite(path.string() + ": " + what + ": " + std::strerror(error));
}

void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // the rename has happened; a folder we cannot open just is not synced
    ::fsync(fd);
    ::close(fd);
}

// The file keeps its owner and group, so that root may change the settings of a service that
// reads them as its own user.
void KeepOwner(const std::filesystem::path& path, int fd) {
    struct stat current {};
    if (::stat(path.c_str(), &current) != 0 || ::fchown(fd, current.st_uid, current.st_gid) == 0)
        return;
    // Not allowed to give it away: the new file is the writer's.
}

} // namespace

void WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // SECURITY: mkstemp creates the file 0600 and exclusively, so no one else can open it first.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        Fail(folder, "cannot create a temporary file");
    try {
        KeepOwner(path, fd);
        if (const int error = fs::WriteAll(fd, content); error != 0)
            Fail(temporary, "cannot write", error);
        if (::fsync(fd) != 0)
            Fail(temporary, "cannot sync");
        const int closed = ::close(fd);
        fd = -1;
        if (closed != 0)
            Fail(temporary, "cannot close");
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            Fail(path, "cannot replace");
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    SyncFolder(folder);
}

} // namespace dualserv

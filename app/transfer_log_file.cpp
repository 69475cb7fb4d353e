/*
 * Appends lines to a file that can be exchanged while other threads are logging. The new file is
 * opened before the mutex is taken, so the lock covers just the swap of the descriptor or a single
 * write.
 */
#include "app/transfer_log_file.h"

#include "platform/fs/write_all.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>

namespace dualserv {
namespace {

fs::UniqueFd OpenForAppending(const std::filesystem::path& file) {
    // An empty path gives a closed descriptor, which Append takes as logging switched off.
    if (file.empty())
        return {};
    // SECURITY: 0640: file names and user names are for the administrator's eyes.
    fs::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640));
    if (!fd.IsOpen())
        throw ETransferLogFile("cannot open the transfer log " + file.string() + ": " +
                               std::strerror(errno));
    return fd;
}

} // namespace

void TTransferLogFile::Reopen(const std::filesystem::path& file) {
    // A throw here leaves fd_ untouched, because nothing has been swapped yet.
    fs::UniqueFd reopened = OpenForAppending(file);
    const std::lock_guard lock(mutex_);
    fd_ = std::move(reopened);
}

void TTransferLogFile::Append(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    const std::lock_guard lock(mutex_);
    if (fd_.IsOpen())
        fs::WriteAll(fd_.Get(), whole);
}

} // namespace dualserv

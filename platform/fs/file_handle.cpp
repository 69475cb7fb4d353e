/*
 * Implements an open file that couples a descriptor with its entry in the share table. Reads,
 * writes and seeks share the descriptor's one position. Destruction and move assignment both go
 * through Close, which gives up descriptor and entry together.
 */
#include "platform/fs/file_handle.h"

#include "platform/fs/fs_error.h"
#include "platform/fs/write_all.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv::fs {

FileHandle::FileHandle(UniqueFd fd, std::shared_ptr<ShareTable> table, FileKey key,
                       std::uint64_t ticket)
    : fd_(std::move(fd)), table_(std::move(table)), key_(key), ticket_(ticket) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // The old file must be given up first; overwriting table_ and ticket_ would otherwise
        // leave its entry unreleased.
        Close();
        fd_ = std::move(other.fd_);
        table_ = std::move(other.table_);
        key_ = other.key_;
        ticket_ = other.ticket_;
    }
    return *this;
}

FileHandle::~FileHandle() {
    Close();
}

std::size_t FileHandle::ReadSome(void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(fd_.Get(), buffer, size);
        if (count >= 0) {
            return static_cast<std::size_t>(count);
        }
        // Only an interrupted read is repeated; a short count goes back to the caller as it is.
        if (errno != EINTR) {
            throw ErrorFromErrno(errno, "Cannot read file");
        }
    }
}

void FileHandle::WriteAll(const void* data, std::size_t size) {
    if (const int error = fs::WriteAll(fd_.Get(), {static_cast<const char*>(data), size});
        error != 0) {
        throw ErrorFromErrno(error, "Cannot write file");
    }
}

std::int64_t FileHandle::SeekTo(std::int64_t offset) {
    const off_t position = ::lseek(fd_.Get(), offset, SEEK_SET);
    if (position < 0) {
        throw ErrorFromErrno(errno, "Cannot set file position");
    }
    return position;
}

std::int64_t FileHandle::Size() const {
    struct stat status {};
    if (::fstat(fd_.Get(), &status) != 0) {
        throw ErrorFromErrno(errno, "Cannot read file size");
    }
    return status.st_size;
}

bool FileHandle::SetLastWriteTime(FileTime time) {
    // futimens expects the access time first, then the modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, TimespecFromFileTime(time)};
    return ::futimens(fd_.Get(), times) == 0;
}

void FileHandle::Close() {
    fd_.Reset();
    // A default-constructed, moved-from or already closed handle has no table, so closing it again
    // releases nothing.
    if (table_) {
        table_->Release(key_, ticket_);
        table_.reset();
    }
}

} // namespace dualserv::fs

#pragma once

#include "platform/fs/file_time.h"
#include "platform/fs/share_table.h"
#include "platform/fs/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace dualserv::fs {

// An open file of the host: its descriptor (usable with read, write, pread, sendfile) and its
// entry in the table of shared opens, which closing releases. Move-only. Errors raise FsError.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(UniqueFd fd, std::shared_ptr<ShareTable> table, FileKey key, std::uint64_t ticket);
    FileHandle(FileHandle&& other) noexcept = default;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    bool IsOpen() const { return fd_.IsOpen(); }
    int Fd() const { return fd_.Get(); }

    // Reads up to Size bytes at the current position; 0 at the end of the file.
    std::size_t ReadSome(void* buffer, std::size_t size);
    // Writes all Size bytes at the current position.
    void WriteAll(const void* data, std::size_t size);
    // Moves to Offset from the start (also beyond the end) and returns the position reached.
    std::int64_t SeekTo(std::int64_t offset);
    std::int64_t Size() const;
    // Sets the last-write time and leaves the access time as it is.
    bool SetLastWriteTime(FileTime time);

    void Close();

private:
    UniqueFd fd_;
    std::shared_ptr<ShareTable> table_;
    FileKey key_;
    std::uint64_t ticket_ = 0;
};

} // namespace dualserv::fs

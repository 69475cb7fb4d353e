#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sys/types.h>

namespace dualserv::fs {

// What an open lets other opens of the same file do meanwhile.
enum class ShareMode {
    DenyNone,  // others may read and write
    DenyWrite, // others may read but not write
    Exclusive, // no sharing
};

// Identity of a file on the host, whatever name it was opened by.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileKey&) const = default;
};

// The files this process holds open, with their access and sharing, so that opens of different
// sessions honour each other's sharing modes. Other processes are not restricted. Thread-safe.
class ShareTable {
public:
    // Registers an open unless it conflicts with one already registered: each side's access must
    // be allowed by the other side's sharing. Returns the ticket to release it with.
    std::optional<std::uint64_t> TryAcquire(FileKey key, bool writeAccess, ShareMode share);
    void Release(FileKey key, std::uint64_t ticket);

    // Runs Action while no open can register, unless the file is open: then returns false.
    bool RunIfNotOpen(FileKey key, const std::function<bool()>& action);

private:
    struct OpenEntry {
        std::uint64_t ticket;
        bool writeAccess;
        ShareMode share;
    };

    std::mutex mutex_;
    std::multimap<FileKey, OpenEntry> opens_;
    std::uint64_t nextTicket_ = 1;
};

} // namespace dualserv::fs

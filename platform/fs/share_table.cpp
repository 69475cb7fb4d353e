/*
 * Decides whether a new open may join those already registered for the same file. TryAcquire tests
 * and registers under one lock, and RunIfNotOpen keeps that lock during its action, so no open can
 * slip in between the test and the action.
 */
#include "platform/fs/share_table.h"

namespace dualserv::fs {

namespace {

bool LetsOthersWrite(ShareMode share) {
    return share == ShareMode::DenyNone;
}

bool LetsOthersRead(ShareMode share) {
    return share != ShareMode::Exclusive;
}

// Every open reads; writers also write.
bool Admits(ShareMode share, bool writeAccess) {
    return LetsOthersRead(share) && (!writeAccess || LetsOthersWrite(share));
}

} // namespace

std::optional<std::uint64_t> ShareTable::TryAcquire(FileKey key, bool writeAccess,
                                                    ShareMode share) {
    const std::lock_guard lock(mutex_);
    const auto [first, last] = opens_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const OpenEntry& held = it->second;
        // Checked both ways: a DenyWrite reader keeps a new writer out, and a new DenyWrite open
        // fails while a writer is registered.
        if (!Admits(held.share, writeAccess) || !Admits(share, held.writeAccess)) {
            return std::nullopt;
        }
    }
    const std::uint64_t ticket = nextTicket_++;
    opens_.emplace(key, OpenEntry{ticket, writeAccess, share});
    return ticket;
}

void ShareTable::Release(FileKey key, std::uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    const auto [first, last] = opens_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        if (it->second.ticket == ticket) {
            opens_.erase(it);
            return;
        }
    }
}

bool ShareTable::RunIfNotOpen(FileKey key, const std::function<bool()>& action) {
    const std::lock_guard lock(mutex_);
    if (opens_.contains(key)) {
        return false;
    }
    // The action must not call back into this table: the mutex is held and not recursive.
    return action();
}

} // namespace dualserv::fs

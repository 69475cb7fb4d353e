#pragma once

#include "app/settings.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace dualserv {

// The configured FTP accounts. Read-only once made, so checks may run on any thread at once.
class TFtpAccounts {
public:
    explicit TFtpAccounts(std::map<std::string, TFtpAccount> accounts)
        : accounts_(std::move(accounts)) {}

    // The account whose name equals `user` exactly (case counts) when its hash matches.
    std::optional<TFtpAccount> Authenticate(const std::string& user,
                                            std::string_view password) const;
    // False for a read-only account and for a name that is no account (any more).
    bool MayWrite(const std::string& user) const;
    std::size_t Count() const { return accounts_.size(); }

private:
    std::map<std::string, TFtpAccount> accounts_;
};

// The accounts in force. A reload swaps them whole while logins are checked on other threads;
// a check keeps the set it started with.
class TCurrentAccounts {
public:
    explicit TCurrentAccounts(std::map<std::string, TFtpAccount> accounts)
        : current_(std::make_shared<const TFtpAccounts>(std::move(accounts))) {}

    std::shared_ptr<const TFtpAccounts> Get() const {
        const std::lock_guard lock(mutex_);
        return current_;
    }
    void Replace(std::map<std::string, TFtpAccount> accounts) {
        auto replacement = std::make_shared<const TFtpAccounts>(std::move(accounts));
        const std::lock_guard lock(mutex_);
        current_ = std::move(replacement);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const TFtpAccounts> current_;
};

} // namespace dualserv

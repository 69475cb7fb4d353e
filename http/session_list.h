#pragma once

#include "http/session.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dualserv::http {

// The sessions of a server, shared by its connection threads, its cleaner thread and the
// thread that deactivates it.
class THTTPCustomSessionList {
public:
    virtual ~THTTPCustomSessionList() = default;

    std::int64_t SessionTimeout = 0; // milliseconds
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;

    virtual void DropSession(THTTPSession& session) = 0;
    virtual void EndAll() = 0;
    virtual void PurgeStale(bool all) = 0;
    virtual THTTPSessionPtr NewUniqueSession(const std::string& clientAddress) = 0;
    virtual THTTPSessionPtr NewSession(const std::string& clientAddress,
                                       const std::string& sessionID) = 0;
    virtual THTTPSessionPtr FindSession(const std::string& sessionID,
                                        const std::string& clientAddress) = 0;
    virtual void AddSession(THTTPSessionPtr session) = 0;
};

class THTTPDefaultSessionList : public THTTPCustomSessionList {
public:
    THTTPDefaultSessionList();
    ~THTTPDefaultSessionList() override;

    void DropSession(THTTPSession& session) override;
    void EndAll() override;
    void PurgeStale(bool all) override;
    THTTPSessionPtr NewUniqueSession(const std::string& clientAddress) override;
    THTTPSessionPtr NewSession(const std::string& clientAddress,
                               const std::string& sessionID) override;
    THTTPSessionPtr FindSession(const std::string& sessionID,
                                const std::string& clientAddress) override;
    void AddSession(THTTPSessionPtr session) override;
    std::size_t Count();

private:
    // Re-entrant: an OnSessionEnd handler may use the list while a purge holds the lock.
    std::recursive_mutex lock_;
    std::vector<THTTPSessionPtr> sessions_;
};

// A fresh 15-character session identifier from the system's random source.
std::string NewSessionIdentifier();

} // namespace dualserv::http

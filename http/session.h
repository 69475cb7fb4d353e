#pragma once

#include "http/http_date.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dualserv::http {

class THTTPCustomSessionList;
class THTTPSession;

using TOnSessionStartEvent = std::function<void(THTTPSession& sender)>;
using TOnSessionEndEvent = std::function<void(THTTPSession& sender)>;

// One client's session. Shared by the list and the requests that use it, so that a session ended
// by the cleaner stays valid for a request still holding it.
class THTTPSession {
public:
    // The plain form: empty identifier and address, no last access yet.
    explicit THTTPSession(THTTPCustomSessionList* list);
    // The initialised form, last accessed now.
    THTTPSession(THTTPCustomSessionList* list, std::string sessionID, std::string clientAddress);
    virtual ~THTTPSession() = default;
    THTTPSession(const THTTPSession&) = delete;
    THTTPSession& operator=(const THTTPSession&) = delete;

    std::string SessionID;
    std::string ClientAddress;
    THTTPDateTime LastAccess{};      // written under the list's lock
    std::vector<std::string> Values; // the application's name=value items
    std::mutex Lock;                 // for the application's use around Values

    // Idle longer than the list's SessionTimeout.
    virtual bool IsStale() const;
    // Fires the list's OnSessionEnd while the session is attached to a list.
    virtual void EndSession();

    THTTPCustomSessionList* List() const { return list_; }

private:
    friend class THTTPDefaultSessionList;
    void Start();

    THTTPCustomSessionList* list_;
};

using THTTPSessionPtr = std::shared_ptr<THTTPSession>;

} // namespace dualserv::http

/*
 * Ties a session to the events of its list: construction fires the start event and EndSession the
 * end event, both skipped when there is no list or handler.
 */
#include "http/session.h"

#include "http/session_list.h"

namespace dualserv::http {

THTTPSession::THTTPSession(THTTPCustomSessionList* list) : list_(list) {
    Start();
}

THTTPSession::THTTPSession(THTTPCustomSessionList* list, std::string sessionID,
                           std::string clientAddress)
    : SessionID(std::move(sessionID)), ClientAddress(std::move(clientAddress)),
      LastAccess(std::chrono::system_clock::now()), list_(list) {
    Start();
}

void THTTPSession::Start() {
    if (list_ != nullptr && list_->OnSessionStart) {
        list_->OnSessionStart(*this);
    }
}

bool THTTPSession::IsStale() const {
    const auto idle = std::chrono::system_clock::now() - LastAccess;
    // A timeout of 60000 makes a session stale after more than a minute; without a list the limit
    // is 0.
    return idle > std::chrono::milliseconds(list_ == nullptr ? 0 : list_->SessionTimeout);
}

void THTTPSession::EndSession() {
    if (list_ != nullptr && list_->OnSessionEnd) {
        list_->OnSessionEnd(*this);
    }
}

} // namespace dualserv::http

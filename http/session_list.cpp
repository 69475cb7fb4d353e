/*
 * Keeps the sessions in one vector behind a re-entrant lock and hands them out as shared pointers.
 * FindSession renews the last access that PurgeStale later judges. EndAll and PurgeStale fire the
 * end event and detach the session, so a request still holding it keeps a valid object without a
 * list. DropSession does neither.
 */
#include "http/session_list.h"

#include "http/text_utils.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/random.h>
#include <system_error>

namespace dualserv::http {

namespace {

constexpr std::size_t kInitialCapacity = 128;
constexpr std::size_t kIdentifierLength = 15;
constexpr std::string_view kIdentifierAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";

} // namespace

std::string NewSessionIdentifier() {
    // SECURITY: the identifier is the key to a session, so it comes from the kernel's CSPRNG.
    // Bytes at or above the largest multiple of the alphabet size are dropped to avoid bias.
    const auto alphabetSize = static_cast<unsigned>(kIdentifierAlphabet.size());
    // The alphabet has 61 characters, so the limit is 256 - 12 = 244 and each character stands for
    // exactly four byte values.
    const unsigned unbiasedLimit = 256 - 256 % alphabetSize;
    std::string identifier;
    while (identifier.size() < kIdentifierLength) {
        unsigned char random[32];
        // The call may deliver fewer bytes than asked for, and some get dropped, so the outer loop
        // draws again until the identifier is full.
        const ssize_t got = ::getrandom(random, sizeof random, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        for (ssize_t i = 0; i < got && identifier.size() < kIdentifierLength; ++i) {
            if (random[i] < unbiasedLimit) {
                identifier.push_back(kIdentifierAlphabet[random[i] % alphabetSize]);
            }
        }
    }
    return identifier;
}

THTTPDefaultSessionList::THTTPDefaultSessionList() {
    sessions_.reserve(kInitialCapacity);
}

THTTPDefaultSessionList::~THTTPDefaultSessionList() {
    EndAll();
}

void THTTPDefaultSessionList::DropSession(THTTPSession& session) {
    std::lock_guard lock(lock_);
    // Compares addresses, not identifiers. If the list held the last reference, the session is
    // destroyed here and the caller's reference is no longer valid.
    std::erase_if(sessions_, [&](const THTTPSessionPtr& held) { return held.get() == &session; });
}

void THTTPDefaultSessionList::EndAll() {
    std::lock_guard lock(lock_);
    // Newest first. EndSession has to run before list_ is cleared, since it finds the handler
    // through that pointer.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        (*it)->EndSession();
        (*it)->list_ = nullptr;
    }
    sessions_.clear();
    // Asks to give back the memory of a list that had grown, then returns to the starting
    // capacity.
    sessions_.shrink_to_fit();
    sessions_.reserve(kInitialCapacity);
}

void THTTPDefaultSessionList::PurgeStale(bool all) {
    std::lock_guard lock(lock_);
    // Going backwards, an erase moves only entries already visited. The test before the decrement
    // also ends the loop correctly for an empty list.
    for (std::size_t i = sessions_.size(); i-- > 0;) {
        THTTPSession& session = *sessions_[i];
        if (all || session.IsStale()) {
            session.EndSession();
            session.list_ = nullptr;
            // This may free the session, so nothing may use the reference afterwards.
            sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

THTTPSessionPtr THTTPDefaultSessionList::NewUniqueSession(const std::string& clientAddress) {
    std::string identifier = NewSessionIdentifier();
    // The lookup ignores case, so an identifier differing only in case from one of the same client
    // is drawn again.
    while (FindSession(identifier, clientAddress)) {
        identifier = NewSessionIdentifier();
    }
    return NewSession(clientAddress, identifier);
}

THTTPSessionPtr THTTPDefaultSessionList::NewSession(const std::string& clientAddress,
                                                    const std::string& sessionID) {
    // Made outside the lock: OnSessionStart runs on the calling thread without it.
    auto session = std::make_shared<THTTPSession>(this, sessionID, clientAddress);
    AddSession(session);
    return session;
}

THTTPSessionPtr THTTPDefaultSessionList::FindSession(const std::string& sessionID,
                                                     const std::string& clientAddress) {
    std::lock_guard lock(lock_);
    for (const auto& session : sessions_) {
        // An empty client address matches a session from any address.
        if (SameText(session->SessionID, sessionID) &&
            (clientAddress.empty() || SameText(session->ClientAddress, clientAddress))) {
            session->LastAccess = std::chrono::system_clock::now();
            return session;
        }
    }
    return nullptr;
}

void THTTPDefaultSessionList::AddSession(THTTPSessionPtr session) {
    std::lock_guard lock(lock_);
    // Attaches sessions made elsewhere too, so their end event goes to this list.
    session->list_ = this;
    sessions_.push_back(std::move(session));
}

std::size_t THTTPDefaultSessionList::Count() {
    std::lock_guard lock(lock_);
    return sessions_.size();
}

} // namespace dualserv::http

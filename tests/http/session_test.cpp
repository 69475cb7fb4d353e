/*
 * Checks how the server creates, finds, refuses and ends sessions that clients name in a cookie.
 * The fixture switches sessions on before the server starts, and its event handlers and request
 * handler record what happens under one mutex, because they run while the test thread is reading
 * the same records. Request starts the server on first use, which leaves a test free to change
 * settings such as SessionTimeOut beforehand. The identifier generator is tested on its own,
 * without a server.
 */
#include "http/http_errors.h"
#include "http_fixture.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>

using namespace dualserv::http;
using dualserv::tcp::TPeerThread;

namespace {

// Gives an empty string when no cookie of the exact form is present, which the tests use as "no
// new session". The pattern demands 15 letters or digits from 1 to 9 and the path "/".
std::string SessionCookieOf(const std::string& response) {
    static const std::regex cookie("\r\nSet-Cookie: HTTPSESSIONID=([A-Za-z1-9]{15}); path=/\r\n");
    std::smatch match;
    return std::regex_search(response, match, cookie) ? match[1].str() : "";
}

// Swaps the case of letters and leaves digits alone: "aB1" becomes "Ab1".
std::string OtherCase(std::string text) {
    for (char& c : text) {
        c = std::islower(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c))
                                                        : static_cast<char>(std::tolower(c));
    }
    return text;
}

// Sessions on with a short time-out, recording starts, ends and invalid identifiers.
class SessionTest : public HttpServerFixture {
protected:
    SessionTest() {
        // Has to come before activation: the server refuses to switch this while it is active.
        server.SetSessionState(true);
        server.AutoStartSession = true;
        server.SessionTimeOut = 300;
        server.OnSessionStart = [this](THTTPSession&) { Count("start"); };
        server.OnSessionEnd = [this](THTTPSession& session) { Count("end " + session.SessionID); };
        server.OnInvalidSession = [this](TPeerThread&, THTTPRequestInfo&, THTTPResponseInfo&, bool&,
                                         const std::string& identifier) {
            Count("invalid " + identifier);
        };
        handler = [this](TPeerThread&, THTTPRequestInfo& request, THTTPResponseInfo&) {
            std::lock_guard lock(mutex_);
            // A request without a session is recorded as an empty string, so the list keeps one
            // entry per handled request.
            sessionIDs_.push_back(request.Session ? request.Session->SessionID : "");
        };
    }

    // The events below write into this fixture: stop the server before they go.
    ~SessionTest() override { server.SetActive(false); }

    void Count(const std::string& event) {
        std::lock_guard lock(mutex_);
        ++events_[event];
        changed_.notify_all();
    }
    int Events(const std::string& event) {
        std::lock_guard lock(mutex_);
        // An event that never happened is inserted here with count 0.
        return events_[event];
    }
    bool WaitEvent(const std::string& event) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so an event counted earlier is not
        // missed. After five seconds without it the result is false.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_[event] > 0; });
    }
    std::string LastSessionID() {
        std::lock_guard lock(mutex_);
        return sessionIDs_.empty() ? "" : sessionIDs_.back();
    }

    std::string Request(const std::string& cookie, const char* from = "127.0.0.1") {
        if (!server.Active()) {
            Start();
        }
        // The client connects from the given local address, which lets a test present a cookie
        // from a different one.
        LoopbackClient client(Port(), from);
        client.Send("GET / HTTP/1.1\r\n" +
                    (cookie.empty() ? std::string() : "Cookie: HTTPSESSIONID=" + cookie + "\r\n") +
                    "\r\n");
        return client.ReceiveAll();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> events_;
    std::vector<std::string> sessionIDs_;
};

} // namespace

TEST_F(SessionTest, CookieStartsAndFindsTheSessionOfItsAddressOnly) {
    const std::string id = SessionCookieOf(Request(""));
    ASSERT_EQ(id.size(), 15u);
    EXPECT_EQ(LastSessionID(), id);

    // The identifier is matched without regard to case, and the session keeps its original
    // spelling.
    const std::string again = Request(OtherCase(id));
    EXPECT_EQ(SessionCookieOf(again), "") << "a found session sets no new cookie";
    EXPECT_EQ(LastSessionID(), id);

    const std::string foreign = Request(id, "127.0.0.2");
    EXPECT_EQ(Events("invalid " + id), 1);
    const std::string fresh = SessionCookieOf(foreign);
    EXPECT_EQ(fresh.size(), 15u);
    EXPECT_NE(fresh, id);
    // One start for the first request and one for the foreign address; the request with the
    // swapped case added none.
    EXPECT_EQ(Events("start"), 2);
}

TEST_F(SessionTest, IdleSessionEndsOnceAfterItsTimeout) {
    const std::string id = SessionCookieOf(Request(""));
    ASSERT_FALSE(id.empty());
    // The session ends without any request to trigger it, so the test has to wait for the event.
    EXPECT_TRUE(WaitEvent("end " + id));
    EXPECT_EQ(SessionCookieOf(Request(id)).size(), 15u) << "an ended session is not found";
    EXPECT_EQ(Events("invalid " + id), 1);
    EXPECT_EQ(Events("end " + id), 1);
}

TEST_F(SessionTest, DeactivationEndsEverySessionOnce) {
    // Long enough that idling ends neither session during the test, so the end events can come
    // only from deactivation.
    server.SessionTimeOut = 60000;
    const std::string first = SessionCookieOf(Request(""));
    const std::string second = SessionCookieOf(Request(""));
    ASSERT_NE(first, second);
    EXPECT_THROW(server.SetSessionState(false), EHTTPCannotSwitchSessionStateWhenActive);
    server.SetActive(false);
    // Read without waiting: the end events must have been raised by the time SetActive returns.
    EXPECT_EQ(Events("end " + first), 1);
    EXPECT_EQ(Events("end " + second), 1);
}

TEST_F(SessionTest, ZeroTimeoutSwitchesSessionsOffAtActivation) {
    // The fixture has already switched sessions on; activation with a zero time-out switches them
    // off again.
    server.SessionTimeOut = 0;
    const std::string response = Request("");
    EXPECT_FALSE(server.SessionState());
    EXPECT_EQ(response.find("Set-Cookie"), std::string::npos);
    EXPECT_EQ(LastSessionID(), "");
}

TEST(SessionIdentifiers, FifteenCharactersWithoutZero) {
    std::set<std::string> drawn;
    for (int i = 0; i < 200; ++i) {
        const std::string id = NewSessionIdentifier();
        ASSERT_EQ(id.size(), 15u);
        ASSERT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                       "123456789"),
                  std::string::npos);
        drawn.insert(id);
    }
    // With 61 possible characters in 15 places there are about 6e26 identifiers, so a repeat among
    // 200 even draws is practically ruled out.
    EXPECT_EQ(drawn.size(), 200u);
}

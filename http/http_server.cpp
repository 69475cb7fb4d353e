/*
 * Switches the HTTP engine on and off, ties requests to sessions and answers with files. SetActive
 * carries the properties into the session list and the TCP server before the server starts.
 * LookupSession finds a request's session by its cookie or turns to StartSession, which asks
 * SupplySession first and the session list second. Both SendFile forms settle the content type and
 * end in WriteHeadAndFile, which writes the head and the bytes.
 */
#include "http/http_server.h"

#include "http/http_errors.h"
#include "http/text_utils.h"
#include "platform/tcp/write_buffer_scope.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv::http {

namespace {

// StartSession sets the cookie and LookupSession searches for it, so both must use the same name.
constexpr const char* kSessionCookieName = "HTTPSESSIONID";

// Closes a file descriptor when the scope ends.
class FileHandle {
public:
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    ~FileHandle() {
        // A failed open leaves a negative descriptor, which has nothing to close.
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    // A copy would close the same descriptor twice, and the second close could hit a file opened
    // since under that number.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

TCustomHTTPServer::TCustomHTTPServer() {
    DefaultPort = 80;
    DeferAccept = true; // a client always speaks first; a silent one need not hold a thread
}

TCustomHTTPServer::~TCustomHTTPServer() {
    // Called here because once this destructor is done the session members are gone and virtual
    // calls no longer reach this class's SetActive.
    DeactivateForDestruction();
}

void TCustomHTTPServer::SetSessionState(bool sessionState) {
    // Setting the state it already has is accepted while active; only a change raises.
    if (Active() && sessionState != sessionState_) {
        throw EHTTPCannotSwitchSessionStateWhenActive();
    }
    sessionState_ = sessionState;
}

void TCustomHTTPServer::SetActive(bool active) {
    if (active == Active()) {
        return;
    }
    if (active) {
        if (SessionTimeOut != 0) {
            sessionList_.SessionTimeout = SessionTimeOut;
        } else {
            // This outlasts the activation: a later one with a nonzero SessionTimeOut stays
            // without sessions until SetSessionState(true) is called again.
            sessionState_ = false;
        }
        // The list gets its timeout and handlers before the cleaner is made, so the cleaner never
        // works with those of an earlier activation.
        sessionList_.OnSessionStart = OnSessionStart;
        sessionList_.OnSessionEnd = OnSessionEnd;
        if (sessionState_) {
            sessionCleaner_ = std::make_unique<THTTPSessionCleanerThread>(sessionList_);
        }
        try {
            // Without keep-alive every answer is followed by the close: its last bytes may
            // wait for the FIN and leave in one segment with it. With keep-alive only the last
            // answer on a connection is corked (ServeRequest).
            CorkConnections = !KeepAlive;
            // A TLS handshake is held to the time a request head has.
            HandshakeTimeout = HeaderTimeout;
            TTCPServer::SetActive(true);
        } catch (...) {
            // A failed start leaves no cleaner behind, and the caller still gets the error.
            sessionCleaner_.reset();
            throw;
        }
        return;
    }
    sessionCleaner_.reset(); // its stop ends every remaining session
    sessionList_.EndAll();
    TTCPServer::SetActive(false);
}

void TCustomHTTPServer::SupplySession(TPeerThread& sender, THTTPSessionPtr& session) {
    // Cleared first, so null afterwards means that no handler supplied a session and StartSession
    // must create one.
    session = nullptr;
    if (OnCreateSession) {
        OnCreateSession(sender, session);
    }
}

void TCustomHTTPServer::ReportInvalidSession(TPeerThread& thread, THTTPRequestInfo& request,
                                             THTTPResponseInfo& response, bool& continueProcessing,
                                             const std::string& invalidSessionID) {
    if (OnInvalidSession) {
        OnInvalidSession(thread, request, response, continueProcessing, invalidSessionID);
    }
}

void TCustomHTTPServer::HandleOtherCommand(TPeerThread& thread, const std::string& command,
                                           const std::string& data, const std::string& version) {
    if (OnCommandOther) {
        OnCommandOther(thread, command, data, version);
    }
}

void TCustomHTTPServer::HandleGetCommand(TPeerThread& thread, THTTPRequestInfo& request,
                                         THTTPResponseInfo& response) {
    if (OnCommandGet) {
        OnCommandGet(thread, request, response);
    }
}

void TCustomHTTPServer::SupplyPostStream(TPeerThread& sender,
                                         std::unique_ptr<std::iostream>& stream) {
    if (OnCreatePostStream) {
        OnCreatePostStream(sender, stream);
    }
}

// Has to run before the head is written, since the cookie travels in the head. The result is null
// when sessions are off, so callers must test it.
THTTPSessionPtr TCustomHTTPServer::StartSession(TPeerThread& thread, THTTPResponseInfo& response,
                                                THTTPRequestInfo& request) {
    if (!sessionState_) {
        return nullptr;
    }
    THTTPSessionPtr session;
    SupplySession(thread, session);
    if (session) {
        sessionList_.AddSession(session);
    } else {
        session = sessionList_.NewUniqueSession(request.ClientAddress);
    }
    TServerCookie& cookie = response.Cookies.AddServerCookie();
    cookie.Name = kSessionCookieName;
    cookie.Value = session->SessionID;
    cookie.Path = "/";
    cookie.MaxAge = -1;
    response.Session = session;
    request.Session = session;
    return session;
}

bool TCustomHTTPServer::LookupSession(TPeerThread& thread, THTTPRequestInfo& request,
                                      THTTPResponseInfo& response) {
    bool continueProcessing = true;
    THTTPSessionPtr session;
    if (sessionState_) {
        // A client may send several cookies of this name, so they are tried in order until one
        // matches. With a stale one at index 0 and a good one at 2, the first is reported, the
        // search resumes at 1 and ends with the session of 2. A veto given for the stale one still
        // stands.
        for (int index = request.Cookies.GetCookieIndex(0, kSessionCookieName);
             index >= 0 && !session; index = request.Cookies.GetCookieIndex(
                                         static_cast<std::size_t>(index) + 1, kSessionCookieName)) {
            // A copy, so the identifier stays intact if the handler changes the request's cookies.
            const std::string identifier = request.Cookies[static_cast<std::size_t>(index)].Value;
            session = sessionList_.FindSession(identifier, request.ClientAddress);
            if (!session) {
                ReportInvalidSession(thread, request, response, continueProcessing, identifier);
            }
        }
    }
    // A vetoed request gets no new session. With sessions off, StartSession returns null, so
    // AutoStartSession alone has no effect.
    if (AutoStartSession && continueProcessing && !session) {
        session = StartSession(thread, response, request);
    }
    request.Session = session;
    response.Session = session;
    return continueProcessing;
}

std::uint64_t TCustomHTTPServer::SendFile(TPeerThread&, THTTPResponseInfo& response,
                                          const std::string& path) {
    if (response.ContentType.empty()) {
        response.ContentType = ContentTypeWithCharset(mimeTable_.TypeOfFile(path));
    }
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // The size is taken from the open descriptor, not the path, so it belongs to the very file
    // that is sent.
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) {
        throw EFileOpenError(path, std::strerror(errno));
    }
    // Opening a directory for reading succeeds, so it has to be caught here; errno holds no error
    // then, and the reason is made from EISDIR.
    if (S_ISDIR(status.st_mode)) {
        throw EFileOpenError(path, std::strerror(EISDIR));
    }
    return WriteHeadAndFile(response, file.Get(), 0, static_cast<std::uint64_t>(status.st_size),
                            [&path] {
                                // Runs after the head is written: a file whose name has gone since
                                // the open raises here instead of being sent.
                                if (::access(path.c_str(), F_OK) != 0) {
                                    throw EFileNotFound(path);
                                }
                            });
}

std::uint64_t TCustomHTTPServer::SendFile(TPeerThread&, THTTPResponseInfo& response, int descriptor,
                                          std::uint64_t size, std::string_view name) {
    if (response.ContentType.empty()) {
        response.ContentType = ContentTypeWithCharset(mimeTable_.TypeOfFile(name));
    }
    // The descriptor stays the caller's to close, so no FileHandle takes it over.
    return WriteHeadAndFile(response, descriptor, 0, size, [] {});
}

std::uint64_t TCustomHTTPServer::WriteHeadAndFile(THTTPResponseInfo& response, int descriptor,
                                                  std::uint64_t offset, std::uint64_t length,
                                                  const std::function<void()>& beforeBody) {
    // Must precede WriteHead, which sends the length. It is the length of the part, not of the
    // file: offset 100 and length 50 announce 50 bytes and send bytes 100 to 149.
    response.SetContentLength(static_cast<std::int64_t>(length));
    // The head waits in the buffer and leaves with the file's first bytes; when the file fails
    // after the head, the scope still sends the head before the error text.
    tcp::TWriteBufferScope buffer(response.TCPConnection());
    response.WriteHead();
    beforeBody();
    return response.TCPConnection().WriteFile(descriptor, offset, length);
}

} // namespace dualserv::http

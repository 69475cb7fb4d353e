#pragma once

#include "http/file_version.h"
#include "http/mime_table.h"
#include "http/request_body.h"
#include "http/request_info.h"
#include "http/response_info.h"
#include "http/session_cleaner.h"
#include "http/session_list.h"
#include "platform/tcp/tcp_server.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace dualserv::http {

using tcp::TPeerThread;

using THTTPGetEvent = std::function<void(TPeerThread& AThread, THTTPRequestInfo& ARequestInfo,
                                         THTTPResponseInfo& AResponseInfo)>;
using THTTPOtherEvent =
    std::function<void(TPeerThread& Thread, const std::string& asCommand, const std::string& asData,
                       const std::string& asVersion)>;
using TOnCreatePostStream =
    std::function<void(TPeerThread& ASender, std::unique_ptr<std::iostream>& VPostStream)>;
// After each answered request, with the number of body bytes written.
using THTTPCommandDoneEvent =
    std::function<void(const THTTPRequestInfo& ARequestInfo, const THTTPResponseInfo& AResponseInfo,
                       std::uint64_t ABodyBytes)>;
using TOnCreateSession = std::function<void(TPeerThread& ASender, THTTPSessionPtr& VHTTPSession)>;
using THTTPInvalidSessionEvent = std::function<void(
    TPeerThread& Thread, THTTPRequestInfo& ARequestInfo, THTTPResponseInfo& AResponseInfo,
    bool& VContinueProcessing, const std::string& AInvalidSessionID)>;

// A regular file the application holds open for reading, to answer a request with.
struct THTTPFile {
    int Descriptor = -1;
    TFileVersion Version;  // its size included
    std::string_view Name; // chooses the content type when the response has none
};

// The HTTP engine: reads requests on each connection's thread, hands GET, POST and HEAD to
// OnCommandGet and writes what the handler leaves unwritten. Properties and events are set
// before activation and only read afterwards.
class TCustomHTTPServer : public tcp::TTCPServer {
public:
    static constexpr std::uint64_t kDefaultMaxHeaderBytes = 1 << 20;
    static constexpr std::uint64_t kDefaultMaxBodyBytes = 64 << 20;

    TCustomHTTPServer();
    ~TCustomHTTPServer() override;

    static constexpr std::chrono::milliseconds kDefaultKeepAliveTimeout{15000};
    static constexpr unsigned kDefaultMaxKeepAliveRequests = 1000;
    static constexpr std::chrono::milliseconds kDefaultHeaderTimeout{30000};
    static constexpr std::chrono::milliseconds kDefaultBodyTimeout{60000};
    static constexpr std::chrono::milliseconds kDefaultSendTimeout{60000};

    // With KeepAlive, a connection carries further requests unless the client asks to close
    // (Connection: close, or HTTP/1.0 without Connection: keep-alive); it closes after
    // KeepAliveTimeout without a new request, or after MaxKeepAliveRequests answers.
    bool KeepAlive = false;
    std::chrono::milliseconds KeepAliveTimeout = kDefaultKeepAliveTimeout;
    unsigned MaxKeepAliveRequests = kDefaultMaxKeepAliveRequests;
    // Deadlines of a connection, after which it is closed unanswered: the whole request head
    // must arrive within HeaderTimeout of the connection's start or of the first byte after
    // the previous answer, and a body within BodyTimeout of the end of its head. An answer
    // whose client takes no byte for SendTimeout is broken off and the connection reset.
    std::chrono::milliseconds HeaderTimeout = kDefaultHeaderTimeout;
    std::chrono::milliseconds BodyTimeout = kDefaultBodyTimeout;
    std::chrono::milliseconds SendTimeout = kDefaultSendTimeout;
    // Every answer carries the Date field.
    bool StampDate = false;
    bool ParseParams = true;
    std::string ServerSoftware;
    std::int64_t SessionTimeOut = 0; // milliseconds; 0 switches sessions off at activation
    bool AutoStartSession = false;
    // A header block beyond MaxHeaderBytes is refused by closing the connection, unanswered. A
    // body beyond MaxBodyBytes is answered 413 and the connection closes; a declared length is
    // refused before a byte of the body is read. The body limit holds for bodies the engine
    // reads itself (kept or dropped), not for streams a handler supplies.
    std::uint64_t MaxHeaderBytes = kDefaultMaxHeaderBytes;
    std::uint64_t MaxBodyBytes = kDefaultMaxBodyBytes;
    // No handler reads a body (FormText, ParamText, form Params): bodies the engine reads itself
    // are dropped as they arrive, so a connection holds no more of one than its read buffer.
    bool DiscardBodies = false;

    THTTPGetEvent OnCommandGet;
    THTTPOtherEvent OnCommandOther;
    THTTPCommandDoneEvent OnCommandDone;
    TOnCreatePostStream OnCreatePostStream;
    TOnCreateSession OnCreateSession;
    THTTPInvalidSessionEvent OnInvalidSession;
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;

    bool SessionState() const { return sessionState_; }
    // Raises EHTTPCannotSwitchSessionStateWhenActive while active.
    void SetSessionState(bool sessionState);
    void SetActive(bool active) override;

    TMimeTable& MIMETable() { return mimeTable_; }
    THTTPCustomSessionList& SessionList() { return sessionList_; }

    // Starts a session for the request and sets its cookie on the response; none when sessions
    // are off.
    THTTPSessionPtr StartSession(TPeerThread& thread, THTTPResponseInfo& response,
                                 THTTPRequestInfo& request);
    // Answers with the file at `path` and returns the number of its bytes written.
    virtual std::uint64_t SendFile(TPeerThread& thread, THTTPResponseInfo& response,
                                   const std::string& path);
    // The same for a regular file the caller holds open for reading and has taken the size of,
    // from its start; `name` chooses the content type when the response has none. Nothing is
    // looked up by name again, so the file sent is the file the caller checked.
    std::uint64_t SendFile(TPeerThread& thread, THTTPResponseInfo& response, int descriptor,
                           std::uint64_t size, std::string_view name);

    // Answers a request with the file: Content-Type (when none is set), Last-Modified, a strong
    // ETag and Accept-Ranges; to GET and HEAD 304 when the client's copy is current, 206 for one
    // byte range (If-Range honoured) and 416 for a range beyond the end. HEAD gets GET's head
    // without the body. Returns the number of body bytes written.
    std::uint64_t ServeFile(TPeerThread& thread, const THTTPRequestInfo& request,
                            THTTPResponseInfo& response, const THTTPFile& file);

protected:
    virtual void SupplySession(TPeerThread& sender, THTTPSessionPtr& session);
    virtual void ReportInvalidSession(TPeerThread& thread, THTTPRequestInfo& request,
                                      THTTPResponseInfo& response, bool& continueProcessing,
                                      const std::string& invalidSessionID);
    virtual void HandleOtherCommand(TPeerThread& thread, const std::string& command,
                                    const std::string& data, const std::string& version);
    virtual void HandleGetCommand(TPeerThread& thread, THTTPRequestInfo& request,
                                  THTTPResponseInfo& response);
    virtual void SupplyPostStream(TPeerThread& sender, std::unique_ptr<std::iostream>& stream);

    bool ServeConnection(TPeerThread& thread) override;

private:
    // Sets the length, writes the head and then `length` bytes of the file from `offset`;
    // beforeBody runs between.
    static std::uint64_t WriteHeadAndFile(THTTPResponseInfo& response, int descriptor,
                                          std::uint64_t offset, std::uint64_t length,
                                          const std::function<void()>& beforeBody);
    // One pass of the connection loop; returns whether the connection closes afterwards.
    // `closeConnection` says whether it closes whatever the request asks.
    bool ServeRequest(TPeerThread& thread, bool closeConnection);
    // Raises EHTTPBodyRefused for a body that is not read; the connection then closes.
    void ReadRequest(TPeerThread& thread, THTTPRequestInfo& request);
    // Reads the body into `sink`, first answering 100 Continue to a client that waits for it.
    void ReadBodyInto(tcp::TTCPConnection& connection, const THTTPRequestInfo& request,
                      TBodyFraming framing, std::ostream& sink, std::uint64_t maxBytes);
    // The fields every answer gets; `closeConnection` says whether the connection ends after it.
    void PrepareResponse(THTTPResponseInfo& response, bool closeConnection);
    // Answers a request whose body is not read with the status alone.
    void RefuseBody(tcp::TTCPConnection& connection, const THTTPRequestInfo& request,
                    int statusCode);
    void ParseTargetAndParams(THTTPRequestInfo& request, std::string target);
    // Finds (or starts) the request's session; false when a handler vetoed the request.
    bool LookupSession(TPeerThread& thread, THTTPRequestInfo& request, THTTPResponseInfo& response);

    TMimeTable mimeTable_;
    THTTPDefaultSessionList sessionList_;
    std::unique_ptr<THTTPSessionCleanerThread> sessionCleaner_;
    bool sessionState_ = false;
};

// The server as applications use it.
class THTTPServer : public TCustomHTTPServer {};

} // namespace dualserv::http

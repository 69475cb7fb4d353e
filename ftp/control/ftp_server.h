#pragma once

// The FTP server object: listening socket, sessions, command table, replies and notices.
//
// Threads: the whole engine runs on the asio::io_context given to the constructor. Construct the
// server, set its properties and call Start (or SetActive(true)) before that context runs or on
// its thread; from then on touch the server only on the thread that runs the context (post work
// there with asio::post). Destroy it on that thread too, or after the context has stopped.
//
// Command families: the handlers of the commands are declared below, and the command table
// (ftp/control/command_table.cpp) points at them with each command's properties, which the
// dispatcher checks once before it calls the handler (login, a running transfer, the command
// kind, a missing argument) and applies after it (the passive-mode epilogue). Each family
// implements its handlers as TFtpServer members in a file of its own
// (ftp/<area>/<family>_commands.cpp) and keeps its reply texts in one header beside them.
// A handler sets Answer; the dispatcher sends it through SendAnswer. A handler that replies
// later sets Client.AnswerDelayed and calls SendAnswer itself when done.
//
// Posting a notice: PostClientNotice(Client, &TFtpServer::SomeNotice) runs the handler later on
// the engine thread, after every notice posted before it, and only if the session is still live
// with the same SessionId. Work off the engine thread goes through RunWorker, whose completion
// is such a notice.

#include "ftp/control/command_table.h"
#include "ftp/control/ctrl_socket.h"
#include "ftp/control/ftp_events.h"
#include "ftp/control/ftp_types.h"
#include "ftp/control/session_limits.h"
#include "ftp/control/worker_pool.h"
#include "platform/fs/file_system.h"
#include "platform/net/async_socket.h"
#include "platform/net/notice_control.h"
#include "platform/net/protocol_logger.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <vector>

class TFtpServer;
class TFileStream;
namespace dualserv::tls {
class TServerContext;
}
enum class TListingKind;

using TFtpSrvCommandProc = void (TFtpServer::*)(TFtpCtrlSocket& Client, TFtpString& Keyword,
                                                TFtpString& Params, TFtpString& Answer);

struct TFtpSrvCommandTableItem {
    TFtpString Keyword;
    TFtpSrvCommandProc Handler = nullptr;
    TFtpCommandProperties Properties;
};

class TFtpServer : public TNoticeWndControl {
public:
    explicit TFtpServer(asio::io_context& IoContext);
    ~TFtpServer() override;

    // Properties; all may be set before Start.
    TFtpString Name = "FtpServer";
    TFtpString Addr = "0.0.0.0";
    TFtpString Port = "ftp";
    TFtpString Banner = "220 FTP Server ready.";
    std::int32_t UserData = 0;
    std::int32_t MaxClients = 0; // 0 or less: no limit
    // Sessions of one client address (an IPv4-mapped one counted as IPv4); 0 or less: no limit.
    std::int32_t MaxPerIp = 0;
    // A refused PASS is answered after this delay, on a timer; the session takes no further
    // command until then.
    std::chrono::milliseconds LoginFailureDelay{0};
    // Refused PASS commands after which the session is closed; 0 or less: no limit.
    std::int32_t MaxLoginFailures = 0;
    TFtpString PasvIpAddr;
    // FTPS. Without a context, or with ftlsOff and no ImplicitTls, TLS is not offered (AUTH 502).
    // ftlsRequired: USER only after AUTH TLS, transfers only under PROT P. RequireTlsSessionReuse:
    // a PROT P data connection must resume its control connection's TLS session (425 else).
    // ImplicitTls: every session starts with the handshake, its banner after it, and PROT P.
    std::shared_ptr<dualserv::tls::TServerContext> TlsContext;
    TFtpTlsPolicy TlsPolicy = ftlsOff;
    bool RequireTlsSessionReuse = true;
    bool ImplicitTls = false;
    bool TlsOffered() const { return TlsContext && (TlsPolicy != ftlsOff || ImplicitTls); }
    TFtpsOptions Options;
    std::int32_t MD5UseThreadFileSize = 0;
    // Checks passwords on a worker thread so that a slow hash never stalls the engine; the
    // session takes no further command until its PASS reply has gone out.
    bool AsyncAuthenticate = false;
    // Session timeouts in seconds; 0 switches one off. Login: from the connection to the first
    // successful PASS, then a 421 reply and the close. Idle: without a command, paused while a
    // transfer runs; then a 421 reply and the close. Data: without a byte moving on a running
    // transfer's data connection; the transfer ends with a 426 reply. PasvAccept: from PASV or
    // EPSV to the client's connection; the port closes and a transfer command waiting for it
    // gets a 425 reply. Read whenever a session's timer is armed.
    std::int32_t LoginTimeout = DefaultLoginTimeout;
    std::int32_t IdleTimeout = DefaultIdleTimeout;
    std::int32_t DataTimeout = DefaultDataTimeout;
    std::int32_t PasvAcceptTimeout = DefaultPasvAcceptTimeout;

    TProtocolLogger* Logger() const { return ServerSock->Logger; }
    void SetLogger(TProtocolLogger* NewLogger) { ServerSock->Logger = NewLogger; }

    // Events.
    TFtpSrvNotifyEvent OnStart;
    TFtpSrvNotifyEvent OnStop;
    TFtpSrvClientConnectEvent OnClientConnect;
    TFtpSrvClientConnectEvent OnClientDisconnect;
    TFtpSrvAuthenticateEvent OnAuthenticate;
    TFtpSrvClientCommandEvent OnClientCommand;
    TFtpSrvAnswerToClientEvent OnAnswerToClient;
    TFtpSrvChangeDirectoryEvent OnChangeDirectory;
    TFtpSrvChangeDirectoryEvent OnMakeDirectory;
    TFtpSrvValidateXferEvent OnValidateRmd;
    TFtpSrvBuildFilePathEvent OnBuildFilePath;
    TFtpSrvBuildDirectoryEvent OnBuildDirectory;
    TFtpSrvBuildDirectoryEvent OnAlterDirectory;
    TFtpSrvValidateXferEvent OnValidatePut;
    TFtpSrvValidateXferEvent OnValidateGet;
    TFtpSrvValidateXferEvent OnValidateSize;
    TFtpSrvValidateXferEvent OnValidateDele;
    TFtpSrvValidateXferEvent OnValidateRnFr;
    TFtpSrvValidateXferEvent OnValidateRnTo;
    TFtpSrvValidateXferEvent OnValidateMfmt;
    TFtpSrvDataSessionConnectedEvent OnStorSessionConnected;
    TFtpSrvDataAvailableEvent OnStorDataAvailable;
    TFtpSrvDataSessionConnectedEvent OnStorSessionClosed;
    TFtpSrvDataSessionConnectedEvent OnRetrSessionConnected;
    TFtpSrvRetrDataSentEvent OnRetrDataSent;
    TFtpSrvDataSessionConnectedEvent OnRetrSessionClosed;
    TFtpSrvGetUniqueFileNameEvent OnGetUniqueFileName;
    TFtpSrvGetProcessingEvent OnGetProcessing;
    TFtpSrvOnPasvIpAddrEvent OnPasvIpAddr;
    TFtpSrvCalculateMd5Event OnCalculateMd5;
    TFtpSrvMd5CalculatedEvent OnMd5Calculated;
    TFtpSecurityContextEvent OnEnterSecurityContext;
    TFtpSecurityContextEvent OnLeaveSecurityContext;
    // The listening socket could not accept for lack of descriptors or memory (Error: the errno
    // value) and pauses; fired once until an accept succeeds again.
    TFtpSrvAcceptPausedEvent OnAcceptPaused;

    // Errors of the listen call propagate. Start while listening does nothing.
    void Start();
    // Closes the listening socket only; sessions keep working.
    void Stop();
    bool Active() const;
    void SetActive(bool Value);
    // The bound listening port (useful after Port "0").
    TFtpString BoundPort() const;

    int ClientCount() const { return static_cast<int>(ClientList.size()); }
    TFtpCtrlSocket* Client(int Index) const;
    bool IsClient(const void* Object) const;

    // Listings, digests and uploads digested on the fly (ftp/files).
    // LIST, NLST and MLSD: attaches the listing of Params (or the stream OnBuildDirectory
    // attached) as DataStream, starts its transfer and sets the 150 reply, or the 451 one.
    virtual void SendDirectoryListing(TFtpCtrlSocket& Client, TFtpString& Params, TListingKind Kind,
                                      TFtpString& Answer);
    // Appends the listing text of Params (leading options, then a path relative to the
    // session's Directory: a folder's contents, or the entries a name or pattern matches) to
    // Stream.
    void BuildDirectoryListing(TFtpCtrlSocket& Client, const TFtpString& Params, TListingKind Kind,
                               std::ostream& Stream);
    // Completion of a session's worker, on the engine thread, for the live session it belongs to.
    virtual void ClientProcessingDone(TFtpCtrlSocket& Client,
                                      const TClientProcessingThread& Worker);
    // The receive path calls these: when it opens the file (FromFirstByte: created or emptied),
    // after writing each block, and once the upload has closed, before its final reply.
    void StartUploadDigest(TFtpCtrlSocket& Client, bool FromFirstByte);
    void FeedUploadDigest(TFtpCtrlSocket& Client, const char* Data, std::size_t Size);
    void ReportUploadDigest(TFtpCtrlSocket& Client);

    virtual bool CheckLogOptions(TLogOption Level) const;
    virtual void DebugLog(TLogOption Level, const TFtpString& Text) const;

    // The one way a reply leaves (the greeting aside): fires OnAnswerToClient, sends Answer and
    // CR LF; swallows every failure.
    virtual void SendAnswer(TFtpCtrlSocket& Client, TFtpString Answer);
    // Adds a command, or replaces the handler and properties of the command with that keyword.
    void AddCommand(const TFtpString& Keyword, TFtpSrvCommandProc Handler,
                    TFtpCommandProperties Properties = {});
    std::size_t CmdCount() const { return CmdTable.size(); }

    // Notices, see the top of this file. The first form names the session by pointer and number,
    // so that it can be kept beyond the session's life.
    void PostClientNotice(const TFtpCtrlSocket* Client, std::uint32_t SessionId,
                          std::function<void(TFtpCtrlSocket&)> Action);
    void PostClientNotice(TFtpCtrlSocket& Client, void (TFtpServer::*Handler)(TFtpCtrlSocket&));

    // Runs Work on a worker thread with its stop token, then Done on the engine thread as a
    // notice of Client (dropped if the session is gone by then). Returns the worker's stop
    // source. Workers come from a pool of reused threads, stopped and joined when the server is
    // destroyed; none is detached.
    std::stop_source RunWorker(TFtpCtrlSocket& Client, std::function<void(std::stop_token)> Work,
                               std::function<void(TFtpCtrlSocket&)> Done);

    // The dispatcher, bound as each session's OnCommand.
    void ClientCommand(TFtpCtrlSocket& Client, const char* CmdBuf, std::int32_t CmdLen);

    // Data connections, downloads and uploads (ftp/data).
    // The passive port range, Start through Start+Size-1, in use when both are non-zero. The
    // setters raise EPasvRangeError out of 0..65535 and FtpServerException while a port of the
    // range that the change would drop is taken.
    std::int32_t PasvPortRangeStart() const { return FPasvPortRangeStart; }
    std::int32_t PasvPortRangeSize() const { return FPasvPortRangeSize; }
    void SetPasvPortRangeStart(std::int32_t Value);
    void SetPasvPortRangeSize(std::int32_t Value);
    // Starts a RETR's data connection (posted); an application that set DelayedSend in
    // OnGetProcessing calls it when ready.
    void StartSendData(TFtpCtrlSocket& Client);
    // A free port of the range as text, "0" without a range, empty when all are taken.
    TFtpString AllocatePasvPort();
    // Full path of a new empty file in Directory (Prefix + "yymdh" stamp + number + Extension),
    // or empty text.
    TFtpString CreateUniqueFile(const TFtpString& Directory, const TFtpString& Prefix,
                                const TFtpString& Extension);

    // The host file system behind the drive letters. Until one is set, the default drive map
    // (C: below $XDG_DATA_HOME) is made on first use.
    void SetFiles(std::shared_ptr<dualserv::fs::FileSystem> NewFiles);
    const std::shared_ptr<dualserv::fs::FileSystem>& Files();

    // A client's path argument as a physical path: relative to Directory (the session's current
    // directory), or absolute; OnBuildFilePath may supply it. Not simplified and not checked:
    // test it with IsPathAllowed (path_rules.h). Raises FtpServerException "No current dir for
    // 'D:'" for a drive-relative name on another drive.
    virtual TFtpString BuildFilePath(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                     const TFtpString& FileName);

    // Runs Access between OnEnterSecurityContext and OnLeaveSecurityContext, the leave event
    // firing also when Access throws. Every file-system access made for a session goes here.
    template <class Access> auto InSecurityContext(TFtpCtrlSocket& Client, Access&& Run) {
        TriggerEnterSecurityContext(Client);
        if constexpr (std::is_void_v<std::invoke_result_t<Access&>>) {
            try {
                Run();
            } catch (...) {
                TriggerLeaveSecurityContext(Client);
                throw;
            }
            TriggerLeaveSecurityContext(Client);
        } else {
            auto Result = [&] {
                try {
                    return Run();
                } catch (...) {
                    TriggerLeaveSecurityContext(Client);
                    throw;
                }
            }();
            TriggerLeaveSecurityContext(Client);
            return Result;
        }
    }

protected:
    bool IsNoticeTargetLive(const void* Target, std::uint32_t Number) const override;
    void HandleBackgroundException(std::exception_ptr Error) override;

    virtual void ClientDataSent(TFtpCtrlSocket& Client, int Error);

    // Triggers: each fires its event when a handler is installed.
    virtual void TriggerServerStart();
    virtual void TriggerServerStop();
    // Runs on a worker thread with Client null when AsyncAuthenticate is on.
    virtual void TriggerAuthenticate(TFtpCtrlSocket* Client, const TFtpString& UserName,
                                     const TFtpString& Password, TFtpString& HomeDir,
                                     bool& Authenticated);
    virtual void TriggerChangeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                        bool& Allowed);
    virtual void TriggerMakeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                      bool& Allowed);
    virtual void TriggerBuildDirectory(TFtpCtrlSocket& Client, TFtpString& Directory,
                                       bool Detailed);
    virtual void TriggerAlterDirectory(TFtpCtrlSocket& Client, TFtpString& Directory,
                                       bool Detailed);
    virtual void TriggerSendAnswer(TFtpCtrlSocket& Client, TFtpString& Answer);
    virtual void TriggerClientConnect(TFtpCtrlSocket& Client, std::uint16_t AError);
    virtual void TriggerClientDisconnect(TFtpCtrlSocket& Client, std::uint16_t AError);
    virtual void TriggerClientCommand(TFtpCtrlSocket& Client, TFtpString& Keyword,
                                      TFtpString& Params, TFtpString& Answer);
    virtual void TriggerStorSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                             std::uint16_t AError);
    virtual void TriggerStorSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                          std::uint16_t AError);
    virtual void TriggerValidatePut(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateSize(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateDele(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateRmd(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateRnFr(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerValidateRnTo(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerRetrSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                             std::uint16_t AError);
    virtual void TriggerRetrSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                          std::uint16_t AError);
    virtual void TriggerValidateGet(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerStorDataAvailable(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                          const char* Buf, std::int32_t Len, std::uint16_t AError);
    virtual void TriggerRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                     std::uint16_t AError);
    virtual void TriggerGetUniqueFileName(TFtpCtrlSocket& Client, TFtpString& FileName);
    virtual void TriggerGetProcessing(TFtpCtrlSocket& Client, bool& DelayedSend);
    virtual void TriggerPasvIpAddr(TFtpCtrlSocket& Client, TFtpString& APasvIpAddr,
                                   bool& SetPasvIpAddr);
    virtual void TriggerBuildFilePath(TFtpCtrlSocket& Client, const std::string& Directory,
                                      const std::string& FileName, std::string& NewFileName);
    virtual void TriggerValidateMfmt(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed);
    virtual void TriggerCalculateMd5(TFtpCtrlSocket& Client, TFtpString& FilePath,
                                     TFtpString& Md5Sum, bool& Allowed);
    virtual void TriggerMd5Calculated(TFtpCtrlSocket& Client, const TFtpString& FilePath,
                                      const TFtpString& Md5Sum);
    virtual void TriggerEnterSecurityContext(TFtpCtrlSocket& Client);
    virtual void TriggerLeaveSecurityContext(TFtpCtrlSocket& Client);

    // Common part of CWD and CDUP.
    void ChangeDirectory(TFtpCtrlSocket& Client, TFtpString& Params, TFtpString& Answer);

    // Notice handlers.
    virtual void CloseRequestNotice(TFtpCtrlSocket& Client);
    virtual void ClientClosedNotice(TFtpCtrlSocket& Client);
    virtual void AbortTransferNotice(TFtpCtrlSocket& Client);
    virtual void CloseDataNotice(TFtpCtrlSocket& Client);
    virtual void StartSendNotice(TFtpCtrlSocket& Client);

    // Data connections (ftp/data). The handler sets of the data socket call these.
    virtual void ClientPassiveSessionAvailable(TFtpCtrlSocket& Client, int Error);
    virtual void ClientRetrSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error);
    void ClientRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error);
    void ClientRetrSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error);
    virtual void SendNextDataChunk(TFtpCtrlSocket& Client, TAsyncSocket& Data);
    void ClientStorSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error);
    virtual void ClientStorDataAvailable(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error);
    void ClientStorSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error);

    // Command handlers, called by the dispatcher with the keyword as received (upper-cased).
    virtual void CommandUSER(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandPASS(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandQUIT(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandNOOP(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandLIST(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandNLST(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandDELE(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandSIZE(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandREST(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandRNFR(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandRNTO(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandPORT(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandSTOR(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandRETR(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandTYPE(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandCWD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer);
    virtual void CommandMKD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer);
    virtual void CommandRMD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer);
    virtual void CommandCDUP(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandXPWD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandPWD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer);
    virtual void CommandSYST(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandABOR(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandPASV(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandEPRT(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandEPSV(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandAPPE(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandSTRU(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandMDTM(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandMODE(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandOVER(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandSTOU(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandFEAT(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandMLST(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandMLSD(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandMD5(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer);
    virtual void CommandOPTS(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandAUTH(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandPBSZ(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandPROT(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer);
    virtual void CommandCCC(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                            TFtpString& Answer);

private:
    void BuildCommandTable();
    void ServerSessionAvailable(int Error);
    void ServerStateChange(TSocketState NewState);
    void ClientSessionClosed(TFtpCtrlSocket& Client);
    // Checks the command's properties, runs its handler, then the passive-mode epilogue.
    void RunCommand(TFtpCtrlSocket& Client, const TFtpSrvCommandTableItem& Command,
                    TFtpString& Keyword, TFtpString& Params, TFtpString& Answer);
    void AuthenticateOnWorker(TFtpCtrlSocket& Client);
    // Runs the authentication hook. Whatever it throws refuses the login: the message of a
    // std::exception is returned for the 501 reply, any other type is a plain refusal.
    std::optional<TFtpString> CheckPassword(TFtpCtrlSocket* Client, const TFtpString& UserName,
                                            const TFtpString& Password, TFtpString& HomeDir,
                                            bool& Authenticated);
    TFtpString FinishLogin(TFtpCtrlSocket& Client, bool Authenticated);
    // Answers a refused PASS after LoginFailureDelay, holding the session's commands until then;
    // after MaxLoginFailures refusals the session is closed once the reply has left.
    void RefuseLogin(TFtpCtrlSocket& Client, const TFtpString& Answer);
    // The reply that refuses a new session over MaxClients or MaxPerIp; nothing within them.
    std::optional<TFtpString> ConnectionLimitReply(const TFtpCtrlSocket& Session) const;
    TFtpCtrlSocket* FindClient(const void* Object, std::uint32_t SessionId) const;
    // TLS (ftp/control/tls_commands.cpp, ftp/data/data_tls.cpp). Starts the handshake of the
    // control connection with a fresh resumption tag; a failure closes only this session.
    void StartControlTls(TFtpCtrlSocket& Client);
    // The reply that refuses a command of these properties under the TLS policy, if any.
    std::optional<TFtpString> TlsPolicyRefusal(const TFtpCtrlSocket& Client,
                                               const TFtpCommandProperties& Rules) const;
    // A PROT P transfer's connection is up: starts its handshake and returns true; Resume then
    // goes on with the transfer once the handshake is done and the session checked.
    bool SecureDataConnection(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                              void (TFtpServer::*Resume)(TFtpCtrlSocket&, TAsyncSocket&, int));
    void DataTlsDone(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                     void (TFtpServer::*Resume)(TFtpCtrlSocket&, TAsyncSocket&, int), int Error);
    // Session timeouts (ftp/control/session_timer.cpp). Arms the session's timer for its next
    // timeout unless it waits for an earlier moment already; called wherever a timeout may come
    // nearer: the session starts, a command ran, a data connection came up or ended.
    void ScheduleSessionTimer(TFtpCtrlSocket& Client);
    void SessionTimerFired(TFtpCtrlSocket& Client);
    void CloseForTimeout(TFtpCtrlSocket& Client, const TFtpString& Reply);
    // The data timeout: the transfer ends with a 426 reply, the session stays.
    void TimeOutDataConnection(TFtpCtrlSocket& Client);
    // The passive accept timeout: the port closes and goes back to the range; a transfer
    // command waiting for it gets a 425 reply, else nothing is sent.
    void ClosePassiveListener(TFtpCtrlSocket& Client);
    // Data connections and the transfer's transitions (ftp/data).
    // Begins the transfer of a command that was accepted (its 150 reply follows) and makes its
    // data connection; RETR's is made later by the start-send notice. When the connection
    // cannot be made the transfer is back to idle and the error propagates.
    void StartTransfer(TFtpCtrlSocket& Client, TFtpCommandKind Kind);
    // Active: connects to the client; passive: takes the client's connection, now or when it
    // comes. The handler set follows the transfer's direction.
    void MakeDataConnection(TFtpCtrlSocket& Client);
    void InstallDataHandlers(TFtpCtrlSocket& Client, TTransferDirection Direction);
    void ConnectActiveDataSocket(TFtpCtrlSocket& Client);
    void AwaitPassiveConnection(TFtpCtrlSocket& Client);
    // After a transfer command (Kind) that started no transfer, in passive mode: the client's
    // data connection is closed without a reply, at once or when it arrives.
    void PassiveModeEpilogue(TFtpCtrlSocket& Client, TFtpCommandKind Kind);
    // Closes the data socket of an abandoned transfer (listening or connected); the session
    // leaves passive mode and the transfer is over.
    void CloseAbandonedConnection(TFtpCtrlSocket& Client);
    // The data connection has closed: the passive port and mode go, and the REST offset.
    void EndDataConnection(TFtpCtrlSocket& Client);
    void AbortTransfer(TFtpCtrlSocket& Client, const TFtpString& Reason);
    // PORT and EPRT: the client's address and port for the next active connection; false,
    // and nothing changed, when they are not the client's own address and a port from 1024.
    bool SetActiveTarget(TFtpCtrlSocket& Client, const asio::ip::address& Address,
                         std::int64_t Port);
    // PASV and EPSV: listens on a port of the range (or any) at Address for the client's data
    // connection and enters passive mode; returns the port. On a failure the session is left
    // out of passive mode and the error propagates.
    std::uint16_t ListenForPassiveConnection(TFtpCtrlSocket& Client, const TFtpString& Address);
    // Listens on the next port of the range (or any port without one) that nobody else holds.
    void ListenOnFreeRangePort(TFtpCtrlSocket& Client);
    void ReleasePasvPort(TFtpCtrlSocket& Client);
    void LeavePassiveMode(TFtpCtrlSocket& Client);
    // The file an upload of Client.FileName writes (Path), as OnValidatePut leaves it; true when
    // the upload may go on.
    bool ValidatePutPath(TFtpCtrlSocket& Client, TFtpString& Path);
    // Opens FilePath for an upload's first block; raises the reason when it cannot.
    void OpenUploadFile(TFtpCtrlSocket& Client);
    void OpenEmptyUpload(TFtpCtrlSocket& Client);
    // Moves an upload's waiting bytes into its file without copying them through a buffer.
    void SpliceBlocks(TFtpCtrlSocket& Client, TAsyncSocket& Data, TFileStream& File);

    std::unique_ptr<TAsyncSocket> ServerSock;
    std::vector<std::unique_ptr<TFtpCtrlSocket>> ClientList; // live sessions in accept order
    std::uint32_t ClientCounter = 0;
    std::vector<TFtpSrvCommandTableItem> CmdTable;
    std::int32_t FPasvPortRangeStart = 0;
    std::int32_t FPasvPortRangeSize = 0;
    std::vector<std::uint8_t> PasvPortTable; // one byte per port of the range: 1 taken
    std::shared_ptr<dualserv::fs::FileSystem> HostFiles;
    TWorkerPool WorkerPool; // last member: joined before anything its jobs use goes
};

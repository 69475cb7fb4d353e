#pragma once

#include "ftp/control/client_processing_thread.h"
#include "ftp/control/ftp_types.h"
#include "ftp/data/transfer.h"
#include "ftp/files/mlst_facts.h"
#include "platform/net/async_socket.h"

#include <array>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <openssl/types.h>
#include <vector>

// One FTP session: the connected control socket of one client and everything the engine
// remembers about that client. Used only on the engine's thread.
class TFtpCtrlSocket : public TCustomAsyncSocket {
public:
    using TCommandEvent =
        std::function<void(TFtpCtrlSocket& Sender, const char* CmdBuf, std::int32_t CmdLen)>;
    using TDateTime = std::chrono::system_clock::time_point;

    static constexpr std::int32_t DefaultRcvSize = 2048;

    explicit TFtpCtrlSocket(asio::io_context& IoContext);
    ~TFtpCtrlSocket() override;

    std::unique_ptr<TAsyncSocket> DataSocket;
    // The unfinished command line; the data path also uses it as its block buffer.
    std::vector<char> RcvBuf;
    std::int32_t RcvCnt = 0;
    bool Busy = false; // kept for the application
    TDateTime SessionStartTime{};
    TDateTime LastCommandTime{};
    // The same two on the steady clock, which the timeouts count with.
    std::chrono::steady_clock::time_point ConnectedAt{};
    std::chrono::steady_clock::time_point LastCommandAt{};
    std::int32_t CommandCount = 0;
    TFtpString Banner = "220-FTP Server ready";
    TFtpString UserName;
    TFtpString PassWord;            // cleared once the authentication hook has returned
    std::int32_t LoginFailures = 0; // refused PASS commands of this session
    bool CloseRequested = false;
    TFtpString HomeDir = "C:\\TEMP\\";
    TFtpCtrlState FtpState = ftpcInvalid;
    // A PASS has succeeded in this session; the login timeout is over.
    bool LoggedInOnce = false;
    std::int32_t UserData = 0;
    TFtpString PeerAddr; // kept after the connection has closed
    // IPv4 or IPv6; an IPv4 client of a dual-stack listener in its IPv4 form.
    asio::ip::tcp::endpoint PeerSockAddr;
    std::uint32_t SessionId = 0;
    TCommandEvent OnCommand;
    bool BinaryMode = false;
    TFtpString DataAddr;
    TFtpString DataPort;
    TFtpString FileName;
    TFtpString FilePath;
    TFtpCommandKind CommandKind = ckPort;
    std::array<std::uint8_t, 16> Md5Digest{};
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> Md5Context;
    bool Md5OnTheFly = false;
    std::shared_ptr<TClientProcessingThread> ProcessingThread;
    bool AnswerDelayed = false;
    std::int64_t RestartOffset = 0;
    TFtpString RenameFrom;
    TFtpString RenameTo;
    TFtpCtrlOptions Options;
    // The facts MLSD and MLST show, as OPTS MLST selected them for this session.
    TMlstFacts MlstFacts = TMlstFacts::All();
    // TLS (RFC 4217): PBSZ given after AUTH, and PROT P: data connections use TLS too.
    bool PbszReceived = false;
    bool ProtectData = false;
    // Random per session; carried in the control connection's session tickets, so that a data
    // connection can prove it resumed this session (TServerContext::ResumedTag).
    std::string TlsSessionTag;

    // Views of the session's transfer record (ftp/data/transfer.h), which only the engine's
    // transitions change.
    const TTransfer& Transfer() const { return FTransfer; }
    // The current transfer is being abandoned: aborted, failed, or refused in passive mode.
    bool TransferAborted() const { return FTransfer.Aborted(); }
    const TFtpString& TransferError() const { return FTransfer.Error(); }
    TFtpCommandKind TransferKind() const { return FTransfer.Kind(); }
    bool DataSessionActive() const { return FTransfer.Connected; }
    bool PassiveMode() const { return FTransfer.Passive; }
    bool PassiveConnected() const { return FTransfer.PassiveConnected; }
    std::int64_t TransferredBytes() const { return FTransfer.TransferredBytes; }
    // The source or sink of the current transfer: a file or listing the engine owns, or a
    // stream the application attached.
    std::iostream* DataStream() const { return FTransfer.Stream.Get(); }
    bool OwnsDataStream() const { return FTransfer.Stream.Owned(); }
    // For the application's events: makes Stream the current transfer's source (a listing or a
    // download) or sink (an upload). The application keeps it and frees it after the transfer;
    // the engine only forgets it when the transfer ends.
    void AttachDataStream(std::iostream& Stream) { FTransfer.Stream.Borrow(&Stream); }

    std::int32_t RcvSize() const { return static_cast<std::int32_t>(RcvBuf.size()); }
    // Raises EFtpCtrlSocketException while part of a line is buffered.
    void SetRcvSize(std::int32_t NewSize);

    const TFtpString& Directory() const { return CurrentDirectory; }
    // Applies the directory rules; on an exception the directory is unchanged.
    virtual void SetDirectory(const TFtpString& NewDirectory);
    // Puts back a directory saved before a change that was then refused, bypassing the rules
    // (which would refuse a saved "C:\TEMP\sub\..\" that they once accepted).
    void RestoreDirectory(const TFtpString& Saved) { CurrentDirectory = Saved; }

    void SetHSocket(int Handle) override;
    std::string GetPeerAddr() override { return PeerAddr; }

    // Sends the banner; the session then waits for USER.
    virtual void StartConnection();
    // Queues Text + CR LF; never blocks.
    void SendAnswerLine(const TFtpString& Text);

    // While held, complete lines stay buffered in order and no command is handed over; used
    // while a reply is being worked out off the engine's thread.
    void HoldCommands();
    void ReleaseCommands();
    bool CommandsHeld() const { return Held; }
    // Called while a line is handed over: the lines buffered after it are dropped, as AUTH
    // needs (they came in the clear before the handshake).
    void DropLinesAfterCurrent() { DropBufferedLines = true; }

protected:
    virtual void TriggerCommand(const char* CmdBuf, std::int32_t CmdLen);
    void TriggerDataAvailable(int Error) override;
    void TriggerSessionConnected(int Error) override;
    void TriggerSessionClosed(int Error) override;

private:
    void ReceiveIntoBuffer();
    void HandOverBufferedLines();
    void RecordPeerAddress();

    void NoteCommand();

    friend class TFtpServer;

    TTransfer FTransfer;
    // The session's one timer: waits for whichever of its timeouts comes next.
    asio::steady_timer SessionTimer;
    bool SessionTimerArmed = false;
    TFtpString CurrentDirectory = HomeDir;
    TFtpString AnswerLine;
    bool Held = false;
    bool DropBufferedLines = false;
};

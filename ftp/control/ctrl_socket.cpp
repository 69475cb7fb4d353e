#include "ftp/control/ctrl_socket.h"

#include "platform/net/socket_address.h"
#include "platform/net/socket_error.h"

#include <iostream>
#include <openssl/evp.h>

TFtpCtrlSocket::TFtpCtrlSocket(asio::io_context& IoContext)
    : TCustomAsyncSocket(IoContext),
      DataSocket(std::make_unique<TAsyncSocket>(IoContext, "DataSock")), RcvBuf(DefaultRcvSize),
      Md5Context(nullptr, EVP_MD_CTX_free), SessionTimer(IoContext) {}

TFtpCtrlSocket::~TFtpCtrlSocket() = default;

void TFtpCtrlSocket::SetRcvSize(std::int32_t NewSize) {
    if (RcvCnt != 0)
        throw EFtpCtrlSocketException("Data in buffer, can't change size");
    std::size_t Size = NewSize < 0 ? 0 : static_cast<std::size_t>(NewSize);
    if (Size != RcvBuf.size())
        RcvBuf.assign(Size, 0);
}

void TFtpCtrlSocket::SetHSocket(int Handle) {
    TCustomAsyncSocket::SetHSocket(Handle);
    // Clients send ABOR, or the telnet bytes before it, as urgent data; read inline, the line
    // ends as any other and the telnet bytes are dropped with the rest.
    ReceiveUrgentInline();
    RecordPeerAddress();
}

void TFtpCtrlSocket::RecordPeerAddress() {
    asio::ip::tcp::endpoint Address;
    if (int Error = GetPeerEndpoint(Address); Error != 0) {
        HandleBackgroundException(std::make_exception_ptr(ESocketException("GetPeerName", Error)));
        return;
    }
    PeerSockAddr = Address;
    PeerAddr = AddressText(Address.address());
}

void TFtpCtrlSocket::TriggerSessionConnected(int Error) {
    PeerAddr = TCustomAsyncSocket::GetPeerAddr();
    TCustomAsyncSocket::TriggerSessionConnected(Error);
}

void TFtpCtrlSocket::TriggerSessionClosed(int Error) {
    // The worker finds no live session when it completes; nobody waits for it here.
    if (ProcessingThread)
        ProcessingThread->Stop.request_stop();
    SessionTimer.cancel(); // no timeout concerns a closed session
    SessionTimerArmed = false;
    TCustomAsyncSocket::TriggerSessionClosed(Error);
}

void TFtpCtrlSocket::StartConnection() {
    SessionStartTime = std::chrono::system_clock::now();
    LastCommandTime = {};
    ConnectedAt = LastCommandAt = std::chrono::steady_clock::now();
    CommandCount = 0;
    FtpState = ftpcWaitingUserCode;
    SendAnswerLine(Banner);
}

void TFtpCtrlSocket::SendAnswerLine(const TFtpString& Text) {
    AnswerLine.assign(Text).append("\r\n"); // one send, in a buffer that stays allocated
    SendStr(AnswerLine);
}

void TFtpCtrlSocket::NoteCommand() {
    LastCommandTime = std::chrono::system_clock::now();
    LastCommandAt = std::chrono::steady_clock::now();
    ++CommandCount;
}

void TFtpCtrlSocket::TriggerCommand(const char* CmdBuf, std::int32_t CmdLen) {
    if (OnCommand)
        OnCommand(*this, CmdBuf, CmdLen);
}

void TFtpCtrlSocket::HoldCommands() {
    Held = true;
}

void TFtpCtrlSocket::ReleaseCommands() {
    Held = false;
    HandOverBufferedLines();
    ResumeReceive();
}

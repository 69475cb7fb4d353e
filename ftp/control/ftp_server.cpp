/*
 * Runs the server's listening side and the small services the rest of the engine leans on: session
 * look-up and logging. Start copies the address and port into ServerSock and hooks up its
 * callbacks, which lead back into the server as new sessions, start and stop events, and accept
 * pauses. A changed Port or Addr therefore takes effect only at the next Start made while not
 * listening.
 */
#include "ftp/control/ftp_server.h"

#include <algorithm>

TFtpServer::TFtpServer(asio::io_context& IoContext)
    : TNoticeWndControl(IoContext),
      ServerSock(std::make_unique<TAsyncSocket>(IoContext, "ServerSock")) {
    BuildCommandTable();
}

TFtpServer::~TFtpServer() {
    // Members are destroyed after this body, so a state change during the socket's own destruction
    // would otherwise call into a server that is half gone.
    ServerSock->OnChangeState = nullptr;
}

void TFtpServer::Start() {
    if (ServerSock->State() == ssListening)
        return;
    ServerSock->Port = Port;
    ServerSock->Proto = "tcp";
    ServerSock->Addr = Addr;
    ServerSock->OnSessionAvailable = [this](TCustomAsyncSocket&, int Error) {
        ServerSessionAvailable(Error);
    };
    // Set before Listen, so that the change to listening already reaches ServerStateChange.
    ServerSock->OnChangeState = [this](TCustomAsyncSocket&, TSocketState, TSocketState NewState) {
        ServerStateChange(NewState);
    };
    ServerSock->OnAcceptPaused = [this](TCustomAsyncSocket&, int Error) {
        // Tested when the pause happens, so a handler may also be installed after Start.
        if (OnAcceptPaused)
            OnAcceptPaused(*this, Error);
    };
    ServerSock->Listen();
    if (CheckLogOptions(loProtocolInfo))
        DebugLog(loProtocolInfo, Name + " started");
}

void TFtpServer::Stop() {
    ServerSock->Close();
    if (CheckLogOptions(loProtocolInfo))
        DebugLog(loProtocolInfo, Name + " stopped");
}

bool TFtpServer::Active() const {
    return ServerSock->State() == ssListening;
}

void TFtpServer::SetActive(bool Value) {
    if (Value)
        Start();
    else
        Stop();
}

TFtpString TFtpServer::BoundPort() const {
    return ServerSock->GetXPort();
}

void TFtpServer::ServerStateChange(TSocketState NewState) {
    if (NewState == ssListening)
        TriggerServerStart();
    else if (NewState == ssClosed)
        TriggerServerStop();
}

TFtpCtrlSocket* TFtpServer::Client(int Index) const {
    if (Index < 0 || Index >= ClientCount())
        return nullptr;
    return ClientList[static_cast<std::size_t>(Index)].get();
}

// Compares addresses and never reads through Object, so a pointer to a session that is already
// gone may be passed.
bool TFtpServer::IsClient(const void* Object) const {
    return std::any_of(ClientList.begin(), ClientList.end(),
                       [Object](const auto& Session) { return Session.get() == Object; });
}

TFtpCtrlSocket* TFtpServer::FindClient(const void* Object, std::uint32_t SessionId) const {
    // The number is needed besides the address, because a later session may be allocated where an
    // earlier one was.
    for (const auto& Session : ClientList)
        if (Session.get() == Object && Session->SessionId == SessionId)
            return Session.get();
    return nullptr;
}

// Callers ask this before they build a message, since DebugLog itself checks only that a logger is
// set.
bool TFtpServer::CheckLogOptions(TLogOption Level) const {
    return Logger() != nullptr && Logger()->IsEnabled(Level);
}

void TFtpServer::DebugLog(TLogOption Level, const TFtpString& Text) const {
    if (Logger() != nullptr)
        Logger()->DoDebugLog(this, Level, Text);
}

void TFtpServer::HandleBackgroundException(std::exception_ptr Error) {
    // Engine work deferred from socket events has no caller; it is logged and goes no further.
    if (!CheckLogOptions(loProtocolInfo))
        return;
    try {
        // Rethrowing is the way to get at the exception's type and message from an exception_ptr.
        std::rethrow_exception(Error);
    } catch (const std::exception& Failure) {
        DebugLog(loProtocolInfo, Name + " background error: " + Failure.what());
    } catch (...) {
        DebugLog(loProtocolInfo, Name + " background error");
    }
}

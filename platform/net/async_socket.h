#pragma once

#include "platform/net/protocol_logger.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <openssl/types.h>
#include <string>
#include <string_view>

class TSocketTls;
namespace dualserv::tls {
class TServerContext;
}

enum TSocketState { ssClosed, ssListening, ssConnecting, ssConnected };
enum TSocketLingerOnOff { slLingerOff, slLingerOn, slLingerNoSet };

// An event-driven TCP socket on the engine's io_context; no threads of its own.
//
// What its users rely on:
// - Readiness events. OnDataAvailable fires when input waits; the handler reads once with
//   Receive (non-blocking). Without a handler the input is read and dropped. OnSessionAvailable
//   fires on a listening socket when a connection waits for Accept.
// - Every received byte is delivered before OnSessionClosed. A peer's orderly close closes this
//   socket (after its pending output has left) and fires OnSessionClosed with error 0.
// - Send copies the data and never blocks. OnDataSent fires once everything handed to Send has
//   left our buffer, also when it left at once (then on a later turn of the io_context).
// - SendFile queues a range of an open file, sent with sendfile(2) after the output queued before
//   it, without copying it through our buffer; OnDataSent follows as for Send.
// - Close runs OnSessionClosed before it returns, once per connection; closing a closed socket
//   does nothing.
// - Connect returns at once; the outcome arrives as OnSessionConnected(error). A failed attempt is
//   then closed, firing OnSessionClosed(0). A bind or address failure throws at once.
// - An outgoing connection bound to LocalAddr/LocalPort uses address reuse, so that several
//   sessions can connect out from one local port.
// - Listen on port "0" picks a free port; GetXPort tells which.
// - An Accept that fails for lack of descriptors or memory (EMFILE, ENFILE, ENOBUFS, ENOMEM)
//   pauses the listener for AcceptPauseInterval (net_limits.h) instead of reporting the waiting
//   connection again at once; it resumes by itself. OnAcceptPaused fires at the first such
//   failure after a successful accept, not at every one.
// - A handler's exception goes to OnBgException (ignored when unset) and never further.
// - StartTls makes a connected socket the server side of TLS once the output queued before it
//   has left in the clear. OnTlsHandshakeDone fires with 0, or with an error after which the
//   socket closes (OnSessionClosed with that error). From then on Receive, Send and SendFile
//   move plaintext; bytes OpenSSL holds already bring OnDataAvailable again without the
//   descriptor turning readable; ReceiveToPipe fails. Shutdown(1) and Close send close_notify
//   first. A peer's close without close_notify is an orderly close.
class TCustomAsyncSocket {
public:
    using TSocketEvent = std::function<void(TCustomAsyncSocket& Sender, int Error)>;
    using TChangeStateEvent = std::function<void(TCustomAsyncSocket& Sender, TSocketState OldState,
                                                 TSocketState NewState)>;
    using TBgExceptionEvent =
        std::function<void(TCustomAsyncSocket& Sender, std::exception_ptr Error)>;

    explicit TCustomAsyncSocket(asio::io_context& IoContext, std::string Name = {});
    // Closes the connection without firing any event.
    virtual ~TCustomAsyncSocket();
    TCustomAsyncSocket(const TCustomAsyncSocket&) = delete;
    TCustomAsyncSocket& operator=(const TCustomAsyncSocket&) = delete;

    asio::io_context& IoContext() const { return Io; }

    // Read by Listen (Addr, Port) and Connect (all of them). Ports are decimal or a service name.
    std::string Name;
    std::string Addr = "0.0.0.0";
    std::string Port;
    std::string Proto = "tcp";
    std::string LocalAddr = "0.0.0.0";
    std::string LocalPort = "0";
    TSocketLingerOnOff LingerOnOff = slLingerNoSet;
    int LingerTimeout = 0;
    TProtocolLogger* Logger = nullptr;

    TSocketEvent OnDataAvailable;
    TSocketEvent OnSessionAvailable;
    TSocketEvent OnSessionConnected;
    TSocketEvent OnSessionClosed;
    TSocketEvent OnDataSent;
    TSocketEvent OnAcceptPaused;     // Error: the errno value of the failed accept
    TSocketEvent OnTlsHandshakeDone; // Error: 0, or EPROTO with TlsFailureReason
    TChangeStateEvent OnChangeState;
    TBgExceptionEvent OnBgException;

    void Listen();
    void Connect();
    // Takes the pending connection of a listening socket; returns its handle for SetHSocket/Dup.
    int Accept();
    // Attaches a connected handle (from Accept); the socket is then connected. Fires no
    // OnSessionConnected.
    virtual void SetHSocket(int Handle);
    void Dup(int Handle) { SetHSocket(Handle); }
    int HSocket() const;
    // Urgent (out-of-band) bytes arrive in the normal byte stream instead of apart from it.
    void ReceiveUrgentInline();

    // Reads at most Length bytes that are waiting. Returns the count; 0 when nothing is waiting
    // or the peer has closed; -1 on an error or when not connected.
    int Receive(void* Buffer, std::size_t Length);
    // As Receive, but the bytes go into the pipe PipeFd without passing through user memory
    // (splice); the caller empties the pipe before the next call.
    int ReceiveToPipe(int PipeFd, std::size_t Length);
    // Queues a copy of the data; returns Length, or -1 when not connected.
    int Send(const void* Data, std::size_t Length);
    int SendStr(std::string_view Text) { return Send(Text.data(), Text.size()); }
    // Queues Count bytes of the open file FileFd from Offset; returns Count, or -1 when not
    // connected. The descriptor must stay open until OnDataSent or the close, and nothing may be
    // sent meanwhile. A file that ends early ends the range there.
    std::int64_t SendFile(int FileFd, std::int64_t Offset, std::int64_t Count);
    struct TTlsStart {
        // Carried in the session tickets this connection issues (TServerContext).
        std::string ResumptionTag;
        bool IssueTickets = true;
    };
    // Starts the server side of TLS on the connected socket; raises tls::ETlsError when OpenSSL
    // cannot set the connection up. The handshake never blocks the io_context.
    void StartTls(const dualserv::tls::TServerContext& Context, const TTlsStart& How);
    bool TlsActive() const { return Tls != nullptr; }
    bool TlsEstablished() const;
    // The OpenSSL connection while TLS is active, else null.
    SSL* TlsConnection() const;
    std::string TlsFailureReason() const;

    // 0: receiving direction, 1: sending direction once the pending output has left, 2: both.
    void Shutdown(int How);
    void Close();

    // While paused no OnDataAvailable fires; waiting input stays with the system.
    void PauseReceive();
    void ResumeReceive();

    TSocketState State() const { return FState; }
    bool AllSent() const { return OutPos == OutBuf.size() && FileLeft == 0 && !TlsFileStaged; }
    // When a byte last moved: read by Receive or ReceiveToPipe, or taken by the system from Send
    // or SendFile. One clock read per call that moves bytes, so idle checks cost no timer.
    std::chrono::steady_clock::time_point LastTraffic() const { return FLastTraffic; }

    // Addresses as text: IPv4 dotted, IPv6 in its short form; an IPv4-mapped address (an IPv4
    // client of a dual-stack listener) in its IPv4 form.
    virtual std::string GetPeerAddr();
    std::string GetPeerPort() const;
    std::string GetXAddr() const; // bound local address
    std::string GetXPort() const; // bound local port, decimal
    // The same as endpoints; 0, or the errno value of the query.
    int GetPeerEndpoint(asio::ip::tcp::endpoint& Endpoint) const;
    int GetLocalEndpoint(asio::ip::tcp::endpoint& Endpoint) const;

protected:
    virtual void TriggerDataAvailable(int Error);
    virtual void TriggerSessionAvailable(int Error);
    virtual void TriggerSessionConnected(int Error);
    virtual void TriggerSessionClosed(int Error);
    virtual void TriggerDataSent(int Error);
    virtual void TriggerTlsHandshakeDone(int Error);
    virtual void HandleBackgroundException(std::exception_ptr Error);

private:
    using TAliveToken = std::weak_ptr<void>;

    template <class Action> void RunEvent(Action&& Run);
    void ChangeState(TSocketState NewState);
    void ArmRead();
    void ArmWrite();
    void ArmAccept();
    void PauseAccepting();
    void OnReadReady(std::uint32_t ExpectedGeneration);
    void FlushOutput();
    // Sends what the system takes of the queued file range; false when it must wait.
    bool FlushFile(std::error_code& Error);
    // The TLS forms: plaintext through OpenSSL, files in pieces unless the kernel encrypts.
    std::size_t WriteSome(const char* Data, std::size_t Length, std::error_code& Error);
    bool FlushFileTls(std::error_code& Error);
    bool WriteFilePieces(std::error_code& Error);
    bool FlushCloseNotify(std::error_code& Error);
    int ReceiveTls(void* Buffer, std::size_t Length);
    void ContinueHandshake();
    void FireTlsHandshakeDone(int Error);
    void PostReadReady();
    void OutputDrained();
    void PostDataSent();
    void PostFailure(int Error);
    void PeerClosed();
    void CloseWithError(int Error);
    void ReleaseHandles();
    int NativeHandle() const;

    asio::io_context& Io;
    asio::ip::tcp::socket Sock;
    asio::ip::tcp::acceptor Acceptor;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
    std::uint32_t Generation = 0; // bumped at every close; stale completions compare it
    TSocketState FState = ssClosed;
    std::string OutBuf;
    std::size_t OutPos = 0;
    int FileFd = -1;
    std::int64_t FileOffset = 0;
    std::int64_t FileLeft = 0;
    bool ReadArmed = false;
    bool WriteArmed = false;
    bool ReceivePaused = false;
    bool PeerEof = false;
    int ReadError = 0;
    std::chrono::steady_clock::time_point FLastTraffic{};
    // Made the first time a listener has to pause; most sockets never need it.
    std::unique_ptr<asio::steady_timer> AcceptPause;
    int AcceptPauseError = 0;   // errno of the last Accept when it failed for lack of resources
    bool AcceptStarved = false; // an accept has failed so since the last one that worked
    bool ShutdownSendPending = false;
    bool CloseWhenDrained = false;
    bool DataSentPosted = false;
    std::unique_ptr<TSocketTls> Tls;
    bool TlsReadWantsWrite = false; // a read waits for the socket to take output
    bool TlsWriteWantsRead = false; // a write waits for the peer's bytes
    bool TlsFileStaged = false;     // a piece of a file read for TLS is not all written yet
};

using TAsyncSocket = TCustomAsyncSocket;

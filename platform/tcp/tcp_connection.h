#pragma once

#include "platform/tcp/accepted_socket.h"
#include "platform/tcp/tcp_limits.h"
#include "platform/tcp/tls_channel.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <memory>
#include <mutex>
#include <ostream>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace dualserv::tcp {

// One accepted connection with buffered reads and writes that wait until they are done. Used by
// its connection thread only, except Interrupt, which any thread may call to break off a read or
// write that waits.
class TTCPConnection {
public:
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    // Reads into readBuffer (kReadBufferSize bytes), which must outlive the connection. A socket
    // that comes with its TLS channel, the handshake done, speaks TLS through it.
    TTCPConnection(TAcceptedSocket socket, char* readBuffer);
    ~TTCPConnection();
    TTCPConnection(const TTCPConnection&) = delete;
    TTCPConnection& operator=(const TTCPConnection&) = delete;

    // A line ended by LF, without the LF and without a CR just before it.
    std::string ReadLn(std::size_t maxLength = kMaxLineLength);
    // Lines up to an empty line (not stored); a line beginning with ".." loses its first ".".
    // More than maxBytes of line text in total raises EReadLimitExceeded.
    void Capture(std::vector<std::string>& lines, std::uint64_t maxBytes = kNoLimit);
    // Exactly count bytes into sink.
    void ReadStream(std::ostream& sink, std::uint64_t count);
    // Everything until the peer closes, then disconnects; more than maxBytes raises
    // EReadLimitExceeded.
    void ReadToEnd(std::ostream& sink, std::uint64_t maxBytes = kNoLimit);
    // The bytes received and not yet taken, after waiting for some when there are none; raises
    // EConnClosedGracefully when the peer has closed. They stay until Consume takes them, so a
    // reader that needs only some of them leaves the rest for the next read.
    std::string_view Peek();
    // Takes the first `count` of the bytes Peek returned.
    void Consume(std::size_t count);

    using TClock = std::chrono::steady_clock;
    static constexpr TClock::time_point kNoDeadline = TClock::time_point::max();

    // Reads that have to wait for the peer raise EReadTimedOut once `deadline` has passed
    // (kNoDeadline: never); bytes already buffered are read whatever the time.
    void SetReadDeadline(TClock::time_point deadline) { readDeadline_ = deadline; }
    // A write that has to wait and sees no room for `timeout` resets the connection and raises
    // ESendTimedOut; zero: writes wait as long as it takes.
    void SetSendTimeout(std::chrono::milliseconds timeout);
    // Whether input is there to read, or arrives (or the peer closes) before the read deadline;
    // false when the deadline passes first.
    bool AwaitInput();

    void Write(std::string_view text);
    void WriteLn(std::string_view text);
    // The rest of the stream from its current position, in pieces of kReadBufferSize.
    std::uint64_t WriteStream(std::istream& source);
    // Up to length bytes of the open file from offset on (fewer when it ends first); the file's
    // own position is left alone.
    // Bytes waiting in an open write buffer leave with the file's first bytes, in one send when
    // the whole is small; larger files go out through sendfile(2), over TLS through
    // SSL_sendfile with kernel TLS, else in pieces of kTlsFilePiece read and then encrypted.
    std::uint64_t WriteFile(int fileDescriptor, std::uint64_t offset, std::uint64_t length);

    // Writes between these two leave in one send at close.
    void OpenWriteBuffer();
    void CloseWriteBuffer();
    bool WriteBuffered() const { return buffering_; }

    // Holds back partial segments from now on, until Flush or the disconnect: the last bytes
    // before a close then leave in one segment with the FIN.
    void Cork();
    // Sends at once what a corked connection holds back (TTCPServer::CorkConnections).
    void Flush();
    // Closes the connection; over TLS it first tells the client so (close_notify), without
    // waiting longer than the send timeout.
    void Disconnect();
    bool Connected() const;
    // Makes a waiting read or write of the connection's thread return at once.
    void Interrupt();
    // Runs hook once, on the connection's thread, just before the first read or write that has to
    // wait for the peer (on a non-blocking socket; a blocking one just blocks).
    void SetBeforeFirstWait(std::function<void()> hook) { beforeFirstWait_ = std::move(hook); }

    // Bytes handed to Write, WriteLn, WriteStream and WriteFile so far (buffered ones included).
    std::uint64_t BytesWritten() const { return bytesWritten_; }

    std::string PeerAddress() const { return peerAddress_; }
    std::uint16_t PeerPort() const { return peerPort_; }
    int NativeHandle();

private:
    std::size_t Buffered() const { return readEnd_ - readBegin_; }
    void FillBuffer();    // raises EConnClosedGracefully at end of stream
    bool TryFillBuffer(); // false at end of stream
    void SendAll(std::string_view data, int flags = 0);
    // Waits until input arrives; false when the read deadline passes first.
    bool WaitReadable();
    // The same, raising EReadTimedOut at the deadline.
    void AwaitReadable();
    // Waits until there is room to write (or for `events`: a TLS write may need to read first);
    // resets and raises ESendTimedOut after the send timeout.
    void AwaitWritable(short events = POLLOUT);
    // Waits for events (forever with a negative timeout); false when the timeout passes first.
    bool WaitFor(short events, int timeoutMilliseconds = -1);
    // Closes with a reset, so that unsent bytes are dropped at once rather than kept in the
    // kernel for a peer that does not take them.
    void Reset();
    // Sends the bytes that the kernel holds back for a fuller segment.
    void PushHeldBytes();
    std::string TakeWriteBuffer();
    void CheckOpen() const;
    // Up to `length` bytes of the file from `offset` into `into`; fewer only at its end.
    static std::size_t ReadFilePiece(int file, char* into, std::size_t length,
                                     std::uint64_t offset);

    // The TLS side (tcp_connection_tls.cpp).
    // The connection's TLS channel, while the connection is open.
    TTlsChannel& Tls();
    // Tries `step` until it no longer has to wait; reads wait until the read deadline, writes
    // as long as the send timeout allows.
    template <typename Step> std::size_t RetriedTls(Step step, bool sending);
    std::size_t ReceiveTls(char* buffer, std::size_t size);
    void SendTls(std::string_view data);
    std::uint64_t WriteFileTls(std::string pending, int file, std::uint64_t offset,
                               std::uint64_t length);
    void SendCloseNotify();

    fs::UniqueFd socket_;
    std::unique_ptr<TTlsChannel> tls_; // none: plain TCP
    mutable std::mutex closeMutex_;    // orders Disconnect against Interrupt from other threads
    bool open_ = true;
    std::string peerAddress_;
    std::uint16_t peerPort_ = 0;
    char* readBuffer_;
    std::size_t readBegin_ = 0;
    std::size_t readEnd_ = 0;
    bool buffering_ = false;
    std::uint64_t bytesWritten_ = 0;
    std::string writeBuffer_;
    std::function<void()> beforeFirstWait_;
    TClock::time_point readDeadline_ = kNoDeadline;
    int sendWaitMilliseconds_ = -1; // poll(2)'s timeout for a write; negative: none
};

} // namespace dualserv::tcp

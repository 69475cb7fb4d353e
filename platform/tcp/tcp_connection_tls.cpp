// The TLS side of TTCPConnection: reads, writes, files and the close through the channel whose
// handshake the handshake room ran, over the connection's own non-blocking socket and its waits.
#include "platform/tcp/tcp_connection.h"
#include "platform/tcp/tcp_errors.h"

#include <algorithm>
#include <cstring>

namespace dualserv::tcp {

TTlsChannel& TTCPConnection::Tls() {
    CheckOpen(); // the channel writes to the descriptor, which must still be this connection's
    return *tls_;
}

template <typename Step> std::size_t TTCPConnection::RetriedTls(Step step, bool sending) {
    for (;;) {
        const TTlsStep done = step();
        switch (done.Wait) {
        case TTlsWait::None:
            return done.Count;
        case TTlsWait::Readable:
            if (sending) {
                AwaitWritable(POLLIN);
            } else {
                AwaitReadable();
            }
            break;
        case TTlsWait::Writable:
            AwaitWritable();
            break;
        }
    }
}

std::size_t TTCPConnection::ReceiveTls(char* buffer, std::size_t size) {
    TTlsChannel& tls = Tls();
    return RetriedTls([&] { return tls.Read(buffer, size); }, false);
}

void TTCPConnection::SendTls(std::string_view data) {
    TTlsChannel& tls = Tls();
    while (!data.empty()) {
        data.remove_prefix(RetriedTls([&] { return tls.Write(data.data(), data.size()); }, true));
    }
}

std::uint64_t TTCPConnection::WriteFileTls(std::string pending, int file, std::uint64_t offset,
                                           std::uint64_t length) {
    TTlsChannel& tls = Tls();
    std::uint64_t written = 0;
    if (tls.KernelSends()) {
        SendTls(pending);
        while (written < length) {
            const std::size_t sent = RetriedTls(
                [&] {
                    return tls.SendFile(file, static_cast<off_t>(offset + written),
                                        std::min<std::uint64_t>(length - written, 1 << 30));
                },
                true);
            if (sent == 0) {
                break;
            }
            written += sent;
        }
        return written;
    }
    // Each piece goes to SSL_write whole, so every record but a file's last is a full 16 KiB;
    // the head leaves in the records of the first piece.
    const std::size_t head = pending.size();
    const auto piece = std::make_unique_for_overwrite<char[]>(
        head + static_cast<std::size_t>(std::min<std::uint64_t>(length, kTlsFilePiece)));
    std::memcpy(piece.get(), pending.data(), head);
    std::size_t kept = head;
    while (written < length || kept > 0) {
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - written, kTlsFilePiece));
        const std::size_t filled = ReadFilePiece(file, piece.get() + kept, want, offset + written);
        SendTls(std::string_view(piece.get(), kept + filled));
        written += filled;
        kept = 0;
        if (filled < want) {
            break; // the file ended early
        }
    }
    return written;
}

void TTCPConnection::SendCloseNotify() {
    try {
        // Best effort: a client that takes nothing more for the send timeout goes without it.
        while (tls_->SendCloseNotify() == TTlsWait::Writable) {
            AwaitWritable();
        }
    } catch (const std::exception&) {
        // The connection closes either way.
    }
}

} // namespace dualserv::tcp

#pragma once

#include <chrono>
#include <cstddef>

// Every fixed limit of the threaded TCP layer, in one place.
namespace dualserv::tcp {

inline constexpr std::size_t kMaxLineLength = 16384;  // bytes before the LF, a CR included
inline constexpr std::size_t kReadBufferSize = 32768; // must hold a longest line plus its LF
// Connections the kernel completes and holds while no thread accepts: bursts of clients, and
// clients over the connection cap, wait there.
inline constexpr int kListenBacklog = 511;
// How long a connection whose client has sent nothing yet stays unaccepted (TCP_DEFER_ACCEPT).
inline constexpr int kDeferAcceptSeconds = 5;
// Unsent bytes a connection queues in the kernel before its writes wait (TCP_NOTSENT_LOWAT).
inline constexpr int kNotSentLowWater = 65536;
// A file this small leaves together with the bytes written before it, in one send.
inline constexpr std::size_t kCoalescedFileLimit = 16384;
// A file answered over TLS without kernel TLS is read in pieces this large, each sealed into
// full 16 KiB records by one write.
inline constexpr std::size_t kTlsFilePiece = 262144;
// TLS handshakes that one turn to accept carries at once, apart from the connection cap, since
// they hold no thread: beyond them the turn stops accepting until one is done, and further
// clients wait in the listen backlog.
inline constexpr std::size_t kMaxHandshakesPerTurn = 256;
// Readiness events a handshake room takes from the system in one wait.
inline constexpr int kHandshakeEventsPerWait = 64;
// Room an open write buffer starts with: a usual response head fits without regrowing.
inline constexpr std::size_t kWriteBufferStart = 1024;
// Idle connection threads kept for reuse per listener, for kKeptIdleThreadLinger; more idle ones
// end after kIdleThreadLinger, so that threads and their memory return after a burst.
inline constexpr std::size_t kKeptIdleThreads = 8;
inline constexpr std::chrono::milliseconds kKeptIdleThreadLinger{30000};
inline constexpr std::chrono::milliseconds kIdleThreadLinger{3000};
// How long a listener stops accepting when the process is out of descriptors or memory
// (EMFILE, ENFILE, ENOBUFS, ENOMEM): running connections get time to end, and the waiting
// connection stays in the backlog instead of failing accept(2) in a busy loop.
inline constexpr std::chrono::milliseconds kAcceptPauseWhenExhausted{100};
inline constexpr std::chrono::milliseconds kTerminateWait{5000};
inline constexpr std::chrono::milliseconds kTerminateCheck{250};

} // namespace dualserv::tcp

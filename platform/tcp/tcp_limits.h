#pragma once

#include <chrono>
#include <cstddef>

// Every fixed limit of the threaded TCP layer, in one place.
namespace dualserv::tcp {

inline constexpr std::size_t kMaxLineLength = 16384;  // bytes before the LF, a CR included
inline constexpr std::size_t kReadBufferSize = 32768; // must hold a longest line plus its LF
inline constexpr int kListenBacklog = 15;
// How long a connection whose client has sent nothing yet stays unaccepted (TCP_DEFER_ACCEPT).
inline constexpr int kDeferAcceptSeconds = 5;
// Unsent bytes a connection queues in the kernel before its writes wait (TCP_NOTSENT_LOWAT).
inline constexpr int kNotSentLowWater = 16384;
// A file this small leaves together with the bytes written before it, in one send.
inline constexpr std::size_t kCoalescedFileLimit = 16384;
// Room an open write buffer starts with: a usual response head fits without regrowing.
inline constexpr std::size_t kWriteBufferStart = 1024;
inline constexpr std::size_t kMaxParkedThreads = 64; // idle connection threads kept for reuse
inline constexpr std::chrono::milliseconds kTerminateWait{5000};
inline constexpr std::chrono::milliseconds kTerminateCheck{250};

} // namespace dualserv::tcp

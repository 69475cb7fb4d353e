#pragma once

#include <chrono>
#include <cstddef>

// Every fixed limit of the threaded TCP layer, in one place.
namespace dualserv::tcp {

inline constexpr std::size_t kMaxLineLength = 16384;  // bytes before the LF, a CR included
inline constexpr std::size_t kReadBufferSize = 32768; // must hold a longest line plus its LF
inline constexpr int kListenBacklog = 15;
inline constexpr std::size_t kMaxParkedThreads = 64; // idle connection threads kept for reuse
inline constexpr std::chrono::milliseconds kTerminateWait{5000};
inline constexpr std::chrono::milliseconds kTerminateCheck{250};

} // namespace dualserv::tcp

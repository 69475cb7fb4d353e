#pragma once

#include <chrono>
#include <cstddef>

// A listening socket whose accept fails for lack of descriptors or memory stops accepting for
// this long before it tries again, so that the connections waiting do not keep it spinning.
inline constexpr std::chrono::milliseconds AcceptPauseInterval{100};

// A file sent over TLS without kernel TLS is read in pieces of this size and written from
// memory: large enough that OpenSSL makes full 16 KiB records and a download takes one wake-up
// per many records, small enough that a running download holds little memory.
inline constexpr std::size_t TlsFilePieceSize = 256 * 1024;

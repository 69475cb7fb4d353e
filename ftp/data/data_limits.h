#pragma once

#include <cstddef>
#include <cstdint>

// Sizes of the data path. With a per-chunk event installed (OnRetrDataSent, OnStorDataAvailable)
// blocks are the session's RcvSize, so the application sees the blocks it always saw; without
// one, bytes move in bulk: a file is handed to the socket in pieces sent with sendfile(2), and
// other streams and uploads move through a block buffer of BulkBlockSize. Either way a transfer
// holds at most one block buffer.
inline constexpr std::size_t BulkBlockSize = 64 * 1024;
// Full blocks an upload takes per wake-up at most, so that other sessions still get their turn.
inline constexpr std::size_t BulkBlocksPerEvent = 16;
// An upload into a file moves its bytes socket -> pipe -> file (splice) in pieces of this size.
inline constexpr std::size_t SplicePieceSize = 1024 * 1024;
inline constexpr std::size_t SplicePiecesPerEvent = 4;
inline constexpr std::int64_t SendFilePieceSize = 4 * 1024 * 1024;

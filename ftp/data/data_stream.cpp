/*
 * Get reads the raw pointer whoever owns the stream; the unique_ptr beside it is set only for a
 * stream to be freed here.
 */
#include "ftp/data/data_stream.h"

#include <iostream>

TDataStreamHolder::TDataStreamHolder() = default;

TDataStreamHolder::~TDataStreamHolder() = default;

void TDataStreamHolder::Take(std::unique_ptr<std::iostream> Stream) {
    // Read before the move below, which leaves Stream null.
    Current = Stream.get();
    Own = std::move(Stream);
}

void TDataStreamHolder::Borrow(std::iostream* Stream) {
    Own.reset();
    Current = Stream;
}

void TDataStreamHolder::Release() {
    Own.reset();
    Current = nullptr;
}

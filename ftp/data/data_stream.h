#pragma once

#include <iosfwd>
#include <memory>

// The stream of a transfer: the source of a download or listing, the sink of an upload. It is
// either the engine's own (a file it opened, a listing buffer), freed when it is released, or
// the application's, which the engine only borrows: released, it is forgotten, never freed.
class TDataStreamHolder {
public:
    TDataStreamHolder();
    ~TDataStreamHolder();
    TDataStreamHolder(const TDataStreamHolder&) = delete;
    TDataStreamHolder& operator=(const TDataStreamHolder&) = delete;

    std::iostream* Get() const { return Current; }
    bool Owned() const { return Own != nullptr; }

    // Each replaces the stream held so far, releasing it first.
    void Take(std::unique_ptr<std::iostream> Stream);
    void Borrow(std::iostream* Stream);
    void Release();

private:
    std::unique_ptr<std::iostream> Own;
    std::iostream* Current = nullptr;
};

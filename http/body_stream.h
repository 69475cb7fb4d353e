#pragma once

#include <istream>
#include <memory>

namespace dualserv::http {

// A response's body stream and who frees it: the record owns a stream handed over with Own and
// frees it once; a stream lent with Borrow stays the application's and is never freed here.
class TBodyStream {
public:
    TBodyStream() = default;
    TBodyStream(const TBodyStream&) = delete;
    TBodyStream& operator=(const TBodyStream&) = delete;

    void Own(std::unique_ptr<std::istream> stream) {
        owned_ = std::move(stream);
        stream_ = owned_.get();
    }
    void Borrow(std::istream& stream) {
        owned_.reset();
        stream_ = &stream;
    }
    // Frees an owned stream; forgets a borrowed one.
    void Reset() {
        owned_.reset();
        stream_ = nullptr;
    }

    bool Owned() const { return owned_ != nullptr; }
    std::istream* Get() const { return stream_; }
    std::istream& operator*() const { return *stream_; }
    std::istream* operator->() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    std::unique_ptr<std::istream> owned_;
    std::istream* stream_ = nullptr;
};

} // namespace dualserv::http

#pragma once

#include <ostream>
#include <streambuf>

namespace dualserv::http {

// An output stream that drops what it is given: where a body goes that no handler reads, so
// that it passes through the connection's read buffer and is never kept.
class TDiscardingStream : public std::ostream {
public:
    TDiscardingStream() : std::ostream(&dropAll_) {}

private:
    class TDropAll : public std::streambuf {
    protected:
        int_type overflow(int_type byte) override { return traits_type::not_eof(byte); }
        std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
    };

    TDropAll dropAll_;
};

} // namespace dualserv::http

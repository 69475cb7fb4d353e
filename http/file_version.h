#pragma once

#include "http/http_date.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dualserv::http {

// What tells one state of a file from another: a client's cached copy is current while all of
// these are unchanged.
struct TFileVersion {
    std::uint64_t Size = 0;
    THTTPDateTime Modified; // to the nanosecond, as the file system keeps it
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

// A strong entity tag, quotes included: a file replaced by another (a new inode) or changed in
// size or modification time gets a new one.
std::string StrongETag(const TFileVersion& version);
// The modification time as Last-Modified states it: to the second.
THTTPDateTime LastModifiedOf(const TFileVersion& version);

// Whether a GET or HEAD with these fields may be answered 304: If-None-Match, when present,
// decides alone (weak comparison, "*" matches); otherwise If-Modified-Since, when it is a date.
bool IsNotModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                   const TFileVersion& version);
// Whether a Range applies under this If-Range field: empty, the same strong entity tag, or the
// exact Last-Modified date.
bool RangeStillApplies(std::string_view ifRange, const TFileVersion& version);

} // namespace dualserv::http

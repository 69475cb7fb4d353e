#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dualserv::http {

// What a Range field asks of a file of a given size.
struct TRangeRequest {
    enum class EKind {
        Whole,         // no usable field, or several ranges: the whole file, 200
        One,           // one range within the file: 206 with First..Last
        Unsatisfiable, // every range lies beyond the end: 416
    };
    EKind Kind = EKind::Whole;
    std::uint64_t First = 0; // inclusive
    std::uint64_t Last = 0;  // inclusive
};

// Reads "bytes=a-b", "bytes=a-" and "bytes=-n" (and lists of them). A field that does not parse,
// in another unit, or with a range that ends before it starts asks for the whole file. Several
// ranges are answered with the whole file as well, unless none of them is satisfiable.
TRangeRequest ParseRangeField(std::string_view field, std::uint64_t size);

// "bytes FIRST-LAST/SIZE", or "bytes */SIZE" for an unsatisfiable request.
std::string ContentRangeValue(const TRangeRequest& range, std::uint64_t size);

} // namespace dualserv::http

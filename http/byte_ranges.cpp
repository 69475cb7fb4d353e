/*
 * Turns a Range field into one inclusive byte range, the whole file or a refusal, and formats the
 * matching Content-Range value. Parsing has two stages: the items are first read as bounds without
 * regard to the file, then fitted to its size. A syntax error anywhere in the list therefore wins
 * over ranges that lie beyond the end.
 */
#include "http/byte_ranges.h"

#include "http/text_utils.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace dualserv::http {
namespace {

struct TRangeBounds {
    std::optional<std::uint64_t> First; // none: a suffix of Last bytes
    std::optional<std::uint64_t> Last;  // none: to the end
};

std::optional<std::uint64_t> Digits(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "2-3", left over from "1-2-3", stops early and fails, as does
    // a number too big for 64 bits.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<TRangeBounds> ParseBounds(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view first = text.substr(0, dash);
    const std::string_view last = text.substr(dash + 1);
    TRangeBounds bounds;
    if (!first.empty() && !(bounds.First = Digits(first))) {
        return std::nullopt;
    }
    if (!last.empty() && !(bounds.Last = Digits(last))) {
        return std::nullopt;
    }
    // A lone "-" names nothing; past this check at least one bound is set, which Resolve relies on
    // when it reads Last without First.
    if (!bounds.First && !bounds.Last) {
        return std::nullopt;
    }
    if (bounds.First && bounds.Last && *bounds.Last < *bounds.First) {
        return std::nullopt;
    }
    return bounds;
}

// The part of the file the bounds name; none when it lies wholly beyond the end.
std::optional<TRangeRequest> Resolve(const TRangeBounds& bounds, std::uint64_t size) {
    // An empty file has no last byte, and size - 1 would wrap around.
    if (size == 0) {
        return std::nullopt;
    }
    if (!bounds.First) {
        if (*bounds.Last == 0) {
            return std::nullopt;
        }
        // A suffix longer than the file means all of it. With size 1000, "-200" gives 800 to 999
        // and "-5000" gives 0 to 999.
        const std::uint64_t count = std::min(*bounds.Last, size);
        return TRangeRequest{TRangeRequest::EKind::One, size - count, size - 1};
    }
    if (*bounds.First >= size) {
        return std::nullopt;
    }
    // An end past the file is cut to its last byte: "900-2000" of 1000 bytes gives 900 to 999.
    const std::uint64_t last = bounds.Last ? std::min(*bounds.Last, size - 1) : size - 1;
    return TRangeRequest{TRangeRequest::EKind::One, *bounds.First, last};
}

} // namespace

TRangeRequest ParseRangeField(std::string_view field, std::uint64_t size) {
    field = Trim(field);
    constexpr std::string_view unit = "bytes=";
    if (field.size() < unit.size() || LowerCase(field.substr(0, unit.size())) != unit) {
        return {};
    }
    std::vector<TRangeBounds> allBounds;
    for (const std::string_view item : ListItems(field.substr(unit.size()))) {
        const std::optional<TRangeBounds> bounds = ParseBounds(item);
        if (!bounds) {
            return {};
        }
        allBounds.push_back(*bounds);
    }
    std::vector<TRangeRequest> satisfiable;
    for (const TRangeBounds& bounds : allBounds) {
        if (const auto range = Resolve(bounds, size)) {
            satisfiable.push_back(*range);
        }
    }
    // Tested before satisfiable, which is empty here too and would turn a list without items into
    // a refusal.
    if (allBounds.empty()) {
        return {};
    }
    if (satisfiable.empty()) {
        return TRangeRequest{TRangeRequest::EKind::Unsatisfiable, 0, 0};
    }
    // Several ranges: the whole file in one answer costs the client no more than a multipart
    // body would, and every client reads it.
    return allBounds.size() == 1 ? satisfiable.front() : TRangeRequest{};
}

std::string ContentRangeValue(const TRangeRequest& range, std::uint64_t size) {
    if (range.Kind == TRangeRequest::EKind::Unsatisfiable) {
        return "bytes */" + std::to_string(size);
    }
    return "bytes " + std::to_string(range.First) + "-" + std::to_string(range.Last) + "/" +
           std::to_string(size);
}

} // namespace dualserv::http

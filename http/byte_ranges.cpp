#include "http/byte_ranges.h"

#include "http/text_utils.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace dualserv::http {
namespace {

struct TRangeSpec {
    std::optional<std::uint64_t> First; // none: a suffix of Last bytes
    std::optional<std::uint64_t> Last;  // none: to the end
};

std::optional<std::uint64_t> Digits(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<TRangeSpec> ParseSpec(std::string_view text) {
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view first = text.substr(0, dash);
    const std::string_view last = text.substr(dash + 1);
    TRangeSpec spec;
    if (!first.empty() && !(spec.First = Digits(first))) {
        return std::nullopt;
    }
    if (!last.empty() && !(spec.Last = Digits(last))) {
        return std::nullopt;
    }
    if (!spec.First && !spec.Last) {
        return std::nullopt;
    }
    if (spec.First && spec.Last && *spec.Last < *spec.First) {
        return std::nullopt;
    }
    return spec;
}

// The part of the file the spec names; none when it lies wholly beyond the end.
std::optional<TRangeRequest> Resolve(const TRangeSpec& spec, std::uint64_t size) {
    if (size == 0) {
        return std::nullopt;
    }
    if (!spec.First) {
        if (*spec.Last == 0) {
            return std::nullopt;
        }
        const std::uint64_t count = std::min(*spec.Last, size);
        return TRangeRequest{TRangeRequest::EKind::One, size - count, size - 1};
    }
    if (*spec.First >= size) {
        return std::nullopt;
    }
    const std::uint64_t last = spec.Last ? std::min(*spec.Last, size - 1) : size - 1;
    return TRangeRequest{TRangeRequest::EKind::One, *spec.First, last};
}

} // namespace

TRangeRequest ParseRangeField(std::string_view field, std::uint64_t size) {
    field = Trim(field);
    constexpr std::string_view unit = "bytes=";
    if (field.size() < unit.size() || LowerCase(field.substr(0, unit.size())) != unit) {
        return {};
    }
    std::vector<TRangeSpec> specs;
    for (const std::string_view item : ListItems(field.substr(unit.size()))) {
        const std::optional<TRangeSpec> spec = ParseSpec(item);
        if (!spec) {
            return {};
        }
        specs.push_back(*spec);
    }
    std::vector<TRangeRequest> satisfiable;
    for (const TRangeSpec& spec : specs) {
        if (const auto range = Resolve(spec, size)) {
            satisfiable.push_back(*range);
        }
    }
    if (specs.empty()) {
        return {};
    }
    if (satisfiable.empty()) {
        return TRangeRequest{TRangeRequest::EKind::Unsatisfiable, 0, 0};
    }
    // Several ranges: the whole file in one answer costs the client no more than a multipart
    // body would, and every client reads it.
    return specs.size() == 1 ? satisfiable.front() : TRangeRequest{};
}

std::string ContentRangeValue(const TRangeRequest& range, std::uint64_t size) {
    if (range.Kind == TRangeRequest::EKind::Unsatisfiable) {
        return "bytes */" + std::to_string(size);
    }
    return "bytes " + std::to_string(range.First) + "-" + std::to_string(range.Last) + "/" +
           std::to_string(size);
}

} // namespace dualserv::http

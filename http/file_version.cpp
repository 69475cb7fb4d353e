/*
 * Decides whether a client's copy of a file is still current, by comparing request fields with a
 * tag and a date derived from the file's version. IsNotModified and RangeStillApplies both build
 * on StrongETag and LastModifiedOf, so a change to the tag's format makes tags already handed out
 * stop matching.
 */
#include "http/file_version.h"

#include "http/text_utils.h"

#include <algorithm>
#include <cstdio>

namespace dualserv::http {
namespace {

std::string_view WithoutWeakMark(std::string_view tag) {
    return tag.starts_with("W/") ? tag.substr(2) : tag;
}

// `tag` must come without a weak mark, since only the list's items are stripped of theirs.
bool ListHoldsTag(std::string_view list, std::string_view tag) {
    const std::vector<std::string_view> items = ListItems(list);
    return std::any_of(items.begin(), items.end(), [&](std::string_view item) {
        return item == "*" || WithoutWeakMark(item) == tag;
    });
}

} // namespace

std::string StrongETag(const TFileVersion& version) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(version.Modified.time_since_epoch());
    char text[96];
    // Size 255, 1 s after the epoch, device 2 and inode 16 give "ff-3b9aca00-2-10", quotes
    // included.
    std::snprintf(text, sizeof text, "\"%llx-%llx-%llx-%llx\"",
                  static_cast<unsigned long long>(version.Size),
                  static_cast<unsigned long long>(nanoseconds.count()),
                  static_cast<unsigned long long>(version.Device),
                  static_cast<unsigned long long>(version.Inode));
    return text;
}

THTTPDateTime LastModifiedOf(const TFileVersion& version) {
    return std::chrono::floor<std::chrono::seconds>(version.Modified);
}

bool IsNotModified(std::string_view ifNoneMatch, std::string_view ifModifiedSince,
                   const TFileVersion& version) {
    if (!Trim(ifNoneMatch).empty()) {
        return ListHoldsTag(ifNoneMatch, StrongETag(version));
    }
    const auto since = HTTPTextToDateTime(ifModifiedSince);
    // Compared in whole seconds: a file changed at 10.7 s counts as 10, so a client that sends
    // back 10 matches. A field that is no date gives false.
    return since && LastModifiedOf(version) <= *since;
}

bool RangeStillApplies(std::string_view ifRange, const TFileVersion& version) {
    ifRange = Trim(ifRange);
    if (ifRange.empty()) {
        return true;
    }
    if (ifRange.starts_with("\"") || ifRange.starts_with("W/")) {
        return ifRange == StrongETag(version); // a weak tag never matches here
    }
    const auto date = HTTPTextToDateTime(ifRange);
    return date && *date == LastModifiedOf(version);
}

} // namespace dualserv::http

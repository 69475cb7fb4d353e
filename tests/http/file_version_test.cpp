/*
 * Checks the entity tag of a file version and the two decisions built on it: whether a client's
 * copy is still current, and whether a range request may continue it. The tests share kVersion and
 * its date text kModified. They take the tag from StrongETag at run time, so apart from its quotes
 * its spelling is free to change.
 */
#include "http/file_version.h"

#include <gtest/gtest.h>

using namespace dualserv::http;
using namespace std::chrono;

namespace {

// 2001-09-09 01:46:40 UTC and a half second.
const TFileVersion kVersion{1000, system_clock::time_point(seconds(1000000000) + milliseconds(500)),
                            2049, 77};
// The half second of kVersion is missing here because an HTTP date counts whole seconds.
const char* kModified = "Sun, 09 Sep 2001 01:46:40 GMT";

} // namespace

TEST(FileVersion, TagChangesWithSizeTimeAndIdentity) {
    const std::string tag = StrongETag(kVersion);
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    TFileVersion other = kVersion;
    // The unary plus turns the lambdas into plain function pointers of one type, which the braced
    // list needs. A single nanosecond must already change the tag, though the date text cannot
    // show it.
    for (auto change :
         {+[](TFileVersion& v) { ++v.Size; },
          +[](TFileVersion& v) { v.Modified += nanoseconds(1); },
          +[](TFileVersion& v) { ++v.Device; }, +[](TFileVersion& v) { ++v.Inode; }}) {
        // Starting again from kVersion tests one field at a time; otherwise an earlier change
        // could hide a field the tag ignores.
        other = kVersion;
        change(other);
        EXPECT_NE(StrongETag(other), tag);
    }
    EXPECT_EQ(DateTimeToGMTText(LastModifiedOf(kVersion)), kModified);
}

TEST(FileVersion, NotModifiedWhenTheClientsCopyIsCurrent) {
    const std::string tag = StrongETag(kVersion);
    struct Case {
        std::string ifNoneMatch, ifModifiedSince;
        bool notModified;
    };
    const Case cases[] = {
        {tag, "", true},
        {"W/" + tag, "", true},
        {"\"x\", " + tag, "", true},
        {"*", "", true},
        {"\"x\"", "", false},
        {"", kModified, true},
        {"", "Sun, 09 Sep 2001 01:46:41 GMT", true},
        {"", "Sun, 09 Sep 2001 01:46:39 GMT", false},
        {"", "Sunday, 09-Sep-01 01:46:40 GMT", true},
        {"", "garbage", false},
        {"\"x\"", kModified, false}, // the tag decides alone
        {tag, "Sun, 09 Sep 2001 01:46:39 GMT", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("If-None-Match: " + c.ifNoneMatch +
                     " If-Modified-Since: " + c.ifModifiedSince);
        EXPECT_EQ(IsNotModified(c.ifNoneMatch, c.ifModifiedSince, kVersion), c.notModified);
    }
}

TEST(FileVersion, IfRangeNeedsTheSameStrongTagOrTheExactDate) {
    const std::string tag = StrongETag(kVersion);
    EXPECT_TRUE(RangeStillApplies("", kVersion));
    EXPECT_TRUE(RangeStillApplies(tag, kVersion));
    EXPECT_TRUE(RangeStillApplies(kModified, kVersion));
    EXPECT_FALSE(RangeStillApplies("W/" + tag, kVersion));
    EXPECT_FALSE(RangeStillApplies("\"x\"", kVersion));
    // A later date is refused here, while If-Modified-Since accepts it as current.
    EXPECT_FALSE(RangeStillApplies("Sun, 09 Sep 2001 01:46:41 GMT", kVersion));
    EXPECT_FALSE(RangeStillApplies("garbage", kVersion));
}

/*
 * Checks how a Range field is resolved against a file size: to one range, to the whole file, or to
 * unsatisfiable. ParseRangeField gives the kind and the inclusive first and last offsets, and
 * ContentRangeValue turns that result and the same size into the text of the answer's field.
 * Further tests cover an empty file and offsets beyond 32 bits.
 */
#include "http/byte_ranges.h"

#include <gtest/gtest.h>

using namespace dualserv::http;
using EKind = TRangeRequest::EKind;

TEST(ByteRanges, FieldsAgainstAThousandBytes) {
    struct Case {
        const char* field;
        EKind kind;
        std::uint64_t first, last;
        const char* contentRange; // none for the whole file
    };
    // Ends past the file are cut to its last byte, and "-5000" asks for more than there is, so it
    // starts at 0. Malformed fields fall back to the whole file, and so does a list with a
    // satisfiable range, such as "2000-,0-1"; a list wholly past the end is unsatisfiable.
    const Case cases[] = {
        {"bytes=0-0", EKind::One, 0, 0, "bytes 0-0/1000"},
        {"bytes=-1", EKind::One, 999, 999, "bytes 999-999/1000"},
        {"bytes=5-", EKind::One, 5, 999, "bytes 5-999/1000"},
        {"bytes=0-99999999", EKind::One, 0, 999, "bytes 0-999/1000"},
        {"bytes=-5000", EKind::One, 0, 999, "bytes 0-999/1000"},
        {"Bytes = 1-2", EKind::Whole, 0, 0, nullptr}, // blanks inside the unit: not ours
        {"BYTES=1-2", EKind::One, 1, 2, "bytes 1-2/1000"},
        {"bytes= 1-2 ,", EKind::One, 1, 2, "bytes 1-2/1000"},
        {"bytes=999-", EKind::One, 999, 999, "bytes 999-999/1000"},
        {"", EKind::Whole, 0, 0, nullptr},
        {"bytes=10-5", EKind::Whole, 0, 0, nullptr},
        {"bytes=alpha", EKind::Whole, 0, 0, nullptr},
        {"bytes=1-2x", EKind::Whole, 0, 0, nullptr},
        {"bytes=-", EKind::Whole, 0, 0, nullptr},
        {"bytes=", EKind::Whole, 0, 0, nullptr},
        {"bytes=+1-2", EKind::Whole, 0, 0, nullptr},
        {"bytes=99999999999999999999-", EKind::Whole, 0, 0, nullptr}, // beyond 64 bits
        {"items=0-1", EKind::Whole, 0, 0, nullptr},
        {"bytes=0-1,5-6", EKind::Whole, 0, 0, nullptr},
        {"bytes=0-1,alpha", EKind::Whole, 0, 0, nullptr},
        {"bytes=1000-", EKind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=-0", EKind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=2000-,3000-3001", EKind::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=2000-,0-1", EKind::Whole, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Range: ") + c.field);
        const TRangeRequest range = ParseRangeField(c.field, 1000);
        EXPECT_EQ(range.Kind, c.kind);
        // Offsets have a meaning for a single range only, so the zeros in the other rows are not
        // compared.
        if (c.kind == EKind::One) {
            EXPECT_EQ(range.First, c.first);
            EXPECT_EQ(range.Last, c.last);
        }
        if (c.contentRange != nullptr) {
            EXPECT_EQ(ContentRangeValue(range, 1000), c.contentRange);
        }
    }
}

// With size 0 even offset 0 lies past the end, and a suffix has no last byte to count back from.
TEST(ByteRanges, AnEmptyFileHasNoByteToSend) {
    EXPECT_EQ(ParseRangeField("bytes=0-", 0).Kind, EKind::Unsatisfiable);
    EXPECT_EQ(ParseRangeField("bytes=-1", 0).Kind, EKind::Unsatisfiable);
}

TEST(ByteRanges, SixtyFourBitOffsets) {
    const std::uint64_t size = 6ULL << 30;
    const TRangeRequest range = ParseRangeField("bytes=5368709120-", size);
    // The size is 6 GiB and the start 5 GiB, both over 4294967296, so an offset cut to 32 bits
    // would show up here. The last offset is the size less one, 6442450943.
    EXPECT_EQ(range.Kind, EKind::One);
    EXPECT_EQ(ContentRangeValue(range, size), "bytes 5368709120-6442450943/6442450944");
}

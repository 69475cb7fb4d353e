/*
 * Feeds RequestLogLine paths with control bytes, percent signs and UTF-8 sequences and compares
 * the whole line. Bytes that could break or disguise a line must come out as %XX, and ordinary
 * text must stay readable.
 */
#include "app/request_log_line.h"

#include <gtest/gtest.h>
#include <string>

namespace dualserv {
namespace {

using namespace std::string_literals;

// A decoded path may hold any byte. Whatever it holds, the log gets one line, and no two paths
// give the same line.
TEST(RequestLogLine, EscapesWhatCouldEndOrHideALine) {
    struct Case {
        const char* Name;
        std::string Path;
        std::string Line;
    };
    // The percent sign has to be escaped itself: a real line feed gives "%0A", while a path
    // holding the text "%0A" gives "%250A", so the two stay apart. For UTF-8 the lead byte does
    // not decide: C2 85 is escaped but C2 A0 stays, and E2 80 A8 is escaped but E2 80 94 stays. A
    // lone C2 at the end has no second byte to look at and is kept. The NUL row needs the s
    // suffix, or the string would end at the NUL.
    const Case cases[] = {
        {"plain", "/index.html", "GET/index.html"},
        {"blanks and signs stay", "/a b+c=d&e?f", "GET/a b+c=d&e?f"},
        {"line feed", "/a\nb", "GET/a%0Ab"},
        {"carriage return", "/a\rb", "GET/a%0Db"},
        {"a forged second line", "/x\r\nGET/secret", "GET/x%0D%0AGET/secret"},
        {"NUL", "/a\0b"s, "GET/a%00b"},
        {"other C0 controls", "/\x01\x1b[2J\x1f", "GET/%01%1B[2J%1F"},
        {"DEL", "/a\x7f", "GET/a%7F"},
        {"percent, so that an escape cannot be forged", "/a%0Ab", "GET/a%250Ab"},
        {"UTF-8 letters stay", "/caf\xc3\xa9", "GET/caf\xc3\xa9"},
        {"C1 control NEL",
         "/a\xc2\x85"
         "b",
         "GET/a%C2%85b"},
        {"C1 control CSI", "/\xc2\x9b", "GET/%C2%9B"},
        {"non-breaking space stays", "/a\xc2\xa0", "GET/a\xc2\xa0"},
        {"line separator",
         "/a\xe2\x80\xa8"
         "b",
         "GET/a%E2%80%A8b"},
        {"paragraph separator", "/\xe2\x80\xa9", "GET/%E2%80%A9"},
        {"other punctuation stays", "/\xe2\x80\x94", "GET/\xe2\x80\x94"},
        {"cut sequence at the end", "/a\xc2", "GET/a\xc2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(RequestLogLine("GET", c.Path), c.Line);
    }
}

} // namespace
} // namespace dualserv

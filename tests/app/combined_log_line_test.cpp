#include "app/combined_log_line.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace dualserv {
namespace {

// The local time zone matters to the time field; the test fixes it.
class CombinedLogLine : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        if (zone != nullptr)
            savedZone_ = zone;
        hadZone_ = zone != nullptr;
        ::setenv("TZ", "UTC-1", 1); // an hour east of UTC
        ::tzset();
    }
    void TearDown() override {
        if (hadZone_)
            ::setenv("TZ", savedZone_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string savedZone_;
    bool hadZone_ = false;
};

TEST_F(CombinedLogLine, FieldsInTheirOrderAndClientTextEscaped) {
    const auto time = std::chrono::system_clock::from_time_t(1000000000); // 01:46:40 UTC
    struct Case {
        TAccessRecord record;
        const char* line;
    };
    const Case cases[] = {
        {{"127.0.0.1", time, "GET /a HTTP/1.1", 200, 512, "http://r/", "agent/1"},
         "127.0.0.1 - - [09/Sep/2001:02:46:40 +0100] \"GET /a HTTP/1.1\" 200 512 \"http://r/\" "
         "\"agent/1\""},
        {{"::1", time, "HEAD / HTTP/1.0", 304, 0, "", ""},
         "::1 - - [09/Sep/2001:02:46:40 +0100] \"HEAD / HTTP/1.0\" 304 - \"-\" \"-\""},
        // A client that tries to end the field or the line, or to smuggle a terminal escape.
        {{"127.0.0.2", time, "GET /\"x\\ HTTP/1.1", 404, 0, "a\nb", "\x1b[31m\x7f"},
         "127.0.0.2 - - [09/Sep/2001:02:46:40 +0100] \"GET /\\x22x\\x5c HTTP/1.1\" 404 - "
         "\"a\\x0ab\" \"\\x1b[31m\\x7f\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(dualserv::CombinedLogLine(c.record), c.line);
    }
}

} // namespace
} // namespace dualserv

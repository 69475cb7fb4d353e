#include "app/headless_log.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dualserv {
namespace {

// Without a window the log is a pipe read by other programs: no line may be torn by another.
TEST(HeadlessLog, LinesFromManyThreadsStayWhole) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    THeadlessLog log(out);
    const std::string payload(300, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                log.AppendLogLine(std::to_string(t) + ":" + std::to_string(i) + ":" + payload);
        });
    for (auto& writer : writers)
        writer.join();

    std::rewind(out);
    std::vector<int> next(8, 0);
    char buffer[512];
    int count = 0;
    while (std::fgets(buffer, sizeof buffer, out)) {
        int thread = -1, index = -1;
        char tail[400] = {};
        ASSERT_EQ(std::sscanf(buffer, "%d:%d:%399s", &thread, &index, tail), 3) << buffer;
        ASSERT_EQ(tail, payload) << buffer;
        ASSERT_EQ(index, next.at(thread)++);
        ++count;
    }
    EXPECT_EQ(count, 8 * 500);
    std::fclose(out);
}

} // namespace
} // namespace dualserv

#include "app/headless_log.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dualserv {
namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 300;

// Every fourth thread logs lines longer than a pipe writes in one piece.
std::string Payload(int thread) {
    return std::string(thread % 4 == 0 ? 3 * PIPE_BUF : 300, static_cast<char>('a' + thread));
}

// Without a window the log is a pipe read by other programs: no line may be torn by another,
// whether it fits in one pipe write or not, and each thread's lines keep their order.
TEST(HeadlessLog, LinesFromManyThreadsStayWholeInAPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, static_cast<size_t>(n));
    });
    {
        THeadlessLog log(ends[1]);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0; i < kLinesPerThread; ++i)
                    log.AppendLogLine(std::to_string(t) + ":" + std::to_string(i) + ":" +
                                      Payload(t));
            });
        for (auto& writer : writers)
            writer.join();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    std::vector<int> next(kThreads, 0);
    int count = 0;
    size_t start = 0;
    for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = received.substr(start, end - start);
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        ASSERT_NE(second, std::string::npos) << line.substr(0, 80);
        const int thread = std::stoi(line.substr(0, first));
        ASSERT_EQ(std::stoi(line.substr(first + 1, second - first - 1)), next.at(thread)++);
        ASSERT_EQ(line.substr(second + 1), Payload(thread)) << "line torn: " << line.substr(0, 80);
        ++count;
    }
    EXPECT_EQ(start, received.size()) << "an unfinished line at the end";
    EXPECT_EQ(count, kThreads * kLinesPerThread);
}

} // namespace
} // namespace dualserv

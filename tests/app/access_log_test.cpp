/*
 * Writes to real files through TAccessLog from eight threads at a time, then reads the files back
 * and checks them line by line. A line has the form thread:index:letters, so it says by itself who
 * wrote it, where it belongs in that thread's order and what its tail must be. The logs run one
 * after the other: the first is destroyed, and so written out, before the second is opened. A
 * separate test pins the error for a path that cannot be opened.
 */
#include "app/access_log.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace dualserv {
namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 2000;

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Many connection threads log at once, into one log and then into a second: every line arrives
// whole, once, in its own log, and each thread's lines keep their order.
TEST(AccessLog, LinesFromManyThreadsArriveWholeOnceAndInOrder) {
    const std::filesystem::path folder = testing::TempDir();
    const std::filesystem::path files[] = {folder / "access-1.log", folder / "access-2.log"};
    // The file names are fixed, so lines left by an earlier run could otherwise be counted.
    for (const auto& file : files)
        std::filesystem::remove(file);
    std::vector<std::unique_ptr<TAccessLog>> logs;
    for (const auto& file : files) {
        logs.push_back(std::make_unique<TAccessLog>(file));
        std::vector<std::thread> threads;
        // t is captured by value because the loop goes on changing it; logs is captured by
        // reference and must not change while the threads run.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < kLinesPerThread; ++i)
                    logs.back()->Append(std::to_string(t) + ":" + std::to_string(i) + ":" +
                                        std::string(100, static_cast<char>('a' + t)));
            });
        // The threads use logs.back(), so they have to end before the log is destroyed and before
        // the next push_back.
        for (auto& thread : threads)
            thread.join();
        logs.back().reset(); // writes what is left
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::istringstream lines(ReadFile(file));
        // next[t] is the index expected next from thread t. A repeated, skipped or swapped line
        // fails the comparison below, but lines missing at a thread's end show only in the count,
        // which must reach 8 * 2000 = 16000.
        std::vector<int> next(kThreads, 0);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            const int thread = std::stoi(line.substr(0, line.find(':')));
            // The number comes from the file, so it is checked before it is used as an index into
            // next.
            ASSERT_GE(thread, 0);
            ASSERT_LT(thread, kThreads);
            const std::string expected = std::to_string(thread) + ":" +
                                         std::to_string(next[thread]++) + ":" +
                                         std::string(100, static_cast<char>('a' + thread));
            ASSERT_EQ(line, expected);
            ++count;
        }
        EXPECT_EQ(count, kThreads * kLinesPerThread);
    }
}

TEST(AccessLog, AFileThatCannotBeOpenedIsAnError) {
    try {
        TAccessLog log("/nonexistent/folder/access.log");
        ADD_FAILURE() << "opened";
    } catch (const EAccessLogError& error) {
        EXPECT_STREQ(error.what(), "Cannot open the access log \"/nonexistent/folder/access.log\": "
                                   "No such file or directory");
    }
}

} // namespace
} // namespace dualserv

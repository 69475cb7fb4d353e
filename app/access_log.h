#pragma once

#include "platform/fs/unique_fd.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dualserv {

// The access log file cannot be opened.
class EAccessLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HTTP access log file: one line per request, appended.
//
// Each connection thread collects its lines in a buffer of its own, so threads never wait for
// one another, nor for the disk. A writer thread takes the buffers' contents every
// kWriteInterval and appends them in one write(2); what is left goes out when the log closes.
// Lines of different threads may therefore interleave slightly out of time order; each line
// carries its own time.
class TAccessLog {
public:
    static constexpr std::chrono::milliseconds kWriteInterval{200};

    // Opens (creates) the file for appending; raises EAccessLogError when it cannot.
    explicit TAccessLog(const std::filesystem::path& file);
    ~TAccessLog();
    TAccessLog(const TAccessLog&) = delete;
    TAccessLog& operator=(const TAccessLog&) = delete;

    // From any thread; the line end is added.
    void Append(std::string_view line);

private:
    struct TThreadLines {
        std::mutex Mutex; // taken by its thread and, briefly, by the writer
        std::string Text;
    };

    TThreadLines& LinesOfThisThread();
    void RunWriter();
    void WriteWaiting();

    fs::UniqueFd file_;
    const std::uint64_t serial_; // tells this log's buffers from an earlier log's
    std::mutex threadsMutex_;    // taken once per thread, when it logs its first line
    std::vector<std::shared_ptr<TThreadLines>> threads_;
    std::mutex stopMutex_;
    std::condition_variable stopRequested_;
    bool stopping_ = false;
    std::thread writer_; // last: starts once everything above exists
};

} // namespace dualserv

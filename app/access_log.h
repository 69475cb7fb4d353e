#pragma once

#include "platform/fs/unique_fd.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace dualserv {

// The access log file cannot be opened.
class EAccessLogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HTTP access log file: one line per request, appended, in the order handed over.
//
// Connection threads push their lines onto a lock-free list, so they never wait for one another,
// nor for the disk. A writer thread takes the whole list every kWriteInterval and appends it in
// one write(2); what is left goes out when the log closes.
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
    struct TLine {
        std::string Text;
        TLine* Next; // the line handed over before this one
    };

    void RunWriter();
    void WriteWaiting();

    fs::UniqueFd file_;
    std::atomic<TLine*> newest_{nullptr}; // lines not written yet, newest first
    std::mutex stopMutex_;
    std::condition_variable stopRequested_;
    bool stopping_ = false;
    std::thread writer_; // last: starts once everything above exists
};

} // namespace dualserv

#include "app/access_log.h"

#include "platform/fs/write_all.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>

namespace dualserv {

TAccessLog::TAccessLog(const std::filesystem::path& file)
    : file_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640)) {
    if (!file_.IsOpen())
        throw EAccessLogError("Cannot open the access log \"" + file.string() +
                              "\": " + std::strerror(errno));
    writer_ = std::thread([this] { RunWriter(); });
}

TAccessLog::~TAccessLog() {
    {
        const std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopRequested_.notify_one();
    writer_.join();
}

void TAccessLog::Append(std::string_view line) {
    auto* added = new TLine{std::string(line) + '\n', newest_.load(std::memory_order_relaxed)};
    // Another thread may push in between: the exchange then fails, refreshes Next and retries.
    while (!newest_.compare_exchange_weak(added->Next, added, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
}

void TAccessLog::RunWriter() {
    std::unique_lock lock(stopMutex_);
    while (!stopRequested_.wait_for(lock, kWriteInterval, [this] { return stopping_; })) {
        WriteWaiting();
    }
    WriteWaiting();
}

void TAccessLog::WriteWaiting() {
    // Newest first as taken: turned round, the lines are in the order they were handed over.
    TLine* oldest = nullptr;
    for (TLine* line = newest_.exchange(nullptr, std::memory_order_acquire); line != nullptr;) {
        TLine* const older = line->Next;
        line->Next = oldest;
        oldest = line;
        line = older;
    }
    std::string batch;
    while (oldest != nullptr) {
        const std::unique_ptr<TLine> line(oldest);
        batch += line->Text;
        oldest = line->Next;
    }
    // A log that cannot be written (a full disk) loses lines, never requests.
    if (!batch.empty())
        fs::WriteAll(file_.Get(), batch);
}

} // namespace dualserv

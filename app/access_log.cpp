#include "app/access_log.h"

#include "platform/fs/write_all.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace dualserv {
namespace {

std::atomic<std::uint64_t> nextSerial{1};

} // namespace

TAccessLog::TAccessLog(const std::filesystem::path& file)
    : file_(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640)),
      serial_(nextSerial++) {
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

TAccessLog::TThreadLines& TAccessLog::LinesOfThisThread() {
    // A thread may outlive a log and log into the next one: buffers are found by the log's
    // serial number, never by its address.
    thread_local std::vector<std::pair<std::uint64_t, std::shared_ptr<TThreadLines>>> mine;
    for (const auto& [serial, lines] : mine) {
        if (serial == serial_)
            return *lines;
    }
    auto lines = std::make_shared<TThreadLines>();
    {
        const std::lock_guard lock(threadsMutex_);
        threads_.push_back(lines);
    }
    mine.emplace_back(serial_, lines);
    return *lines;
}

void TAccessLog::Append(std::string_view line) {
    TThreadLines& lines = LinesOfThisThread();
    const std::lock_guard lock(lines.Mutex);
    lines.Text.append(line);
    lines.Text += '\n';
}

void TAccessLog::RunWriter() {
    std::unique_lock lock(stopMutex_);
    while (!stopRequested_.wait_for(lock, kWriteInterval, [this] { return stopping_; })) {
        WriteWaiting();
    }
    WriteWaiting();
}

void TAccessLog::WriteWaiting() {
    std::vector<std::shared_ptr<TThreadLines>> threads;
    {
        const std::lock_guard lock(threadsMutex_);
        threads = threads_;
    }
    std::string batch;
    for (const auto& lines : threads) {
        const std::lock_guard lock(lines->Mutex);
        batch += lines->Text;
        lines->Text.clear();
    }
    // A log that cannot be written (a full disk) loses lines, never requests.
    if (!batch.empty())
        fs::WriteAll(file_.Get(), batch);
}

} // namespace dualserv

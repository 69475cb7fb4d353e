#include "platform/tcp/listener.h"
#include "platform/tcp/loopback_client.h"
#include "platform/tcp/tcp_limits.h"
#include "support/sanitizer_build.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace dualserv::tcp;

namespace {

// Lowers the process's descriptor limit to the descriptors open now, so that no new one can be
// had, until the object goes.
class NoFreeDescriptors {
public:
    NoFreeDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit none = saved_;
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoFreeDescriptors() { Lift(); }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    void Lift() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

// Out of descriptors, accept(2) fails at once for the connection waiting in the backlog: the
// listener must pause between tries rather than spin, say so once, and take the connection by
// itself once a descriptor is free again.
TEST(Listener, AcceptPausesWhileOutOfDescriptorsAndResumesByItself) {
    if (kSanitizerBuild)
        GTEST_SKIP()
            << "out of descriptors, the sanitizers' own checks fail (the e2e test covers it)";
    std::atomic<int> pauses = 0;
    std::atomic<int> reported = 0;
    TListenOptions options;
    options.OnAcceptPaused = [&](int error) {
        ++pauses;
        reported = error;
    };
    Listener listener({"127.0.0.1", 0}, options);
    LoopbackClient client(listener.LocalBinding().Port);
    NoFreeDescriptors exhausted;
    auto accepted = std::async(std::launch::async, [&] { return listener.Accept(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pauses == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Several pauses go by: still one report for the episode.
    std::this_thread::sleep_for(5 * kAcceptPauseWhenExhausted);
    EXPECT_EQ(accepted.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    exhausted.Lift();
    ASSERT_EQ(accepted.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(accepted.get().has_value());
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(reported, EMFILE);
}

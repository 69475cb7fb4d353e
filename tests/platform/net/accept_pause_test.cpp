// A listener whose accept fails for lack of descriptors: it pauses instead of spinning on the
// connection still queued, reports the shortage once, and accepts by itself once descriptors
// are free again.
#include "net_test_support.h"
#include "support/sanitizer_build.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

using namespace nettest;

namespace {

double ProcessCpuSeconds() {
    timespec Now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) / 1e9;
}

// Takes every free descriptor under a lowered limit until released.
class DescriptorShortage {
public:
    DescriptorShortage() {
        ::getrlimit(RLIMIT_NOFILE, &Saved);
        rlimit Low = Saved;
        Low.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &Low);
        const int Source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        Taken.push_back(Source);
        for (int Fd; Source >= 0 && (Fd = ::fcntl(Source, F_DUPFD_CLOEXEC, 0)) >= 0;)
            Taken.push_back(Fd);
    }
    ~DescriptorShortage() { Release(); }
    void Release() {
        for (int Fd : Taken)
            ::close(Fd);
        Taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &Saved);
    }

private:
    rlimit Saved{};
    std::vector<int> Taken;
};

TEST(AcceptPause, ListenerWaitsOutADescriptorShortageWithoutSpinning) {
    if (kSanitizerBuild)
        GTEST_SKIP()
            << "out of descriptors, the sanitizers' own checks fail (the e2e test covers it)";
    asio::io_context Io;
    TAsyncSocket Listener{Io, "Listener"};
    TAsyncSocket Server{Io, "Server"};
    ListenOnLoopback(Listener);
    std::vector<int> Failures;
    Listener.OnSessionAvailable = [&](TCustomAsyncSocket& Sender, int) {
        Server.SetHSocket(Sender.Accept()); // throws while descriptors are short
    };
    Listener.OnAcceptPaused = [&](TCustomAsyncSocket&, int Error) { Failures.push_back(Error); };
    RawClient Client(PortOf(Listener));
    ASSERT_TRUE(Client.Connected);

    DescriptorShortage Shortage;
    const double Before = ProcessCpuSeconds();
    const auto Until = std::chrono::steady_clock::now() + 2s;
    EXPECT_TRUE(RunUntil(Io, [&] { return std::chrono::steady_clock::now() > Until; }));
    EXPECT_NE(Server.State(), ssConnected);
    // A listener re-armed at once would keep this thread busy for the whole two seconds.
    EXPECT_LT(ProcessCpuSeconds() - Before, 0.5);
    EXPECT_EQ(Failures, std::vector<int>{EMFILE}); // once for the whole shortage

    Shortage.Release();
    EXPECT_TRUE(RunUntil(Io, [&] { return Server.State() == ssConnected; }));
    EXPECT_EQ(Failures.size(), 1u);
}

} // namespace

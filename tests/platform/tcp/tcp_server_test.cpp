#include "platform/tcp/function_server.h"
#include "platform/tcp/loopback_client.h"
#include "platform/tcp/tcp_errors.h"
#include "platform/tcp/tcp_limits.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace dualserv::tcp;

namespace {

void Echo(TPeerThread& thread) {
    auto& connection = thread.Connection();
    for (;;) {
        connection.WriteLn(connection.ReadLn());
    }
}

std::size_t ThreadCount() {
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

// Polls until the condition holds or the time is up; whether it holds in the end.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds within = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

TEST(TcpServer, ServesManyConnectionsAtOnceAndInSequence) {
    FunctionServer server(Echo);
    server.SetActive(true);
    // Held open together, every one waiting for its client: each needs a thread of its own.
    // The second time, the threads left idle by the first batch serve them.
    for (int batch = 0; batch < 2; ++batch) {
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>(server.Port()));
        }
        for (int i = 0; i < 20; ++i) {
            const std::string line = "client " + std::to_string(i);
            ASSERT_TRUE(clients[i]->Send(line + "\n"));
            EXPECT_EQ(clients[i]->Receive(line.size() + 2), line + "\r\n") << "batch " << batch;
        }
    }
    // One after the other: finished threads take the next connection.
    for (int i = 0; i < 200; ++i) {
        LoopbackClient client(server.Port());
        ASSERT_TRUE(client.Send("x\n"));
        ASSERT_EQ(client.Receive(3), "x\r\n") << "connection " << i;
    }
}

TEST(TcpServer, DeactivationDisconnectsEveryConnectionAndCanBeUndone) {
    FunctionServer server(Echo);
    server.SetActive(true);
    const auto port = server.Port();
    LoopbackClient first(port);
    LoopbackClient second(port);
    ASSERT_TRUE(first.Send("a\n"));
    ASSERT_EQ(first.Receive(3), "a\r\n");
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_TRUE(first.ClosedByServer());
    EXPECT_TRUE(second.ClosedByServer());
    EXPECT_THROW(LoopbackClient late(port), std::runtime_error);

    server.SetActive(true);
    LoopbackClient again(server.Port());
    ASSERT_TRUE(again.Send("b\n"));
    EXPECT_EQ(again.Receive(3), "b\r\n");
}

TEST(TcpServer, ThreadThatOutlastsTheWaitRaisesTerminateThreadTimeout) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> entered = false;
    FunctionServer server([&](TPeerThread&) {
        // Ignores the disconnect: only the test lets it go.
        std::unique_lock lock(mutex);
        entered = true;
        released.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    });
    server.SetActive(true);
    LoopbackClient client(server.Port());
    while (!entered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    try {
        server.SetActive(false);
        ADD_FAILURE() << "no error";
    } catch (const ETerminateThreadTimeout& error) {
        EXPECT_STREQ(error.what(), "Terminate Thread Timeout");
    }
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
}

TEST(TcpServer, TakenPortIsReportedAtActivation) {
    FunctionServer first(Echo);
    first.SetActive(true);
    FunctionServer second(Echo);
    second.Bindings = {{"127.0.0.1", first.Port()}};
    try {
        second.SetActive(true);
        ADD_FAILURE() << "no error";
    } catch (const ESocketError& error) {
        EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
    }
    EXPECT_FALSE(second.Active());
}

TEST(TcpServer, ErrorsLeavingServeConnectionReachOnExceptionAndCloseTheConnection) {
    FunctionServer server([](TPeerThread&) { throw std::runtime_error("broken"); });
    std::mutex mutex;
    std::string reported;
    server.OnException = [&](TPeerThread&, const std::exception& error) {
        std::lock_guard lock(mutex);
        reported = error.what();
    };
    server.SetActive(true);
    LoopbackClient client(server.Port());
    EXPECT_TRUE(client.ClosedByServer());
    server.SetActive(false);
    EXPECT_EQ(reported, "broken");
}

// Over the cap a connection is not served, not even accepted: it waits in the listen backlog
// until a served one ends, and is then served.
TEST(TcpServer, ConnectionOverTheCapWaitsUntilOneEnds) {
    FunctionServer server(Echo);
    server.MaxConnections = 2;
    server.SetActive(true);
    auto first = std::make_unique<LoopbackClient>(server.Port());
    LoopbackClient second(server.Port());
    for (LoopbackClient* client : {first.get(), &second}) {
        ASSERT_TRUE(client->Send("in\n"));
        ASSERT_EQ(client->Receive(4), "in\r\n");
    }
    LoopbackClient third(server.Port(), nullptr, 1);
    ASSERT_TRUE(third.Send("third\n"));
    EXPECT_EQ(third.Receive(7), "") << "served over the cap";
    first.reset();
    std::string answer;
    EXPECT_TRUE(Eventually([&] {
        answer += third.Receive(7 - answer.size());
        return answer.size() == 7;
    }));
    EXPECT_EQ(answer, "third\r\n");
}

// Each held connection takes a thread; once they are gone, so are the threads, all but a few.
TEST(TcpServer, ThreadsEndAfterABurstOfConnections) {
    FunctionServer server(Echo);
    server.SetActive(true);
    const std::size_t before = ThreadCount();
    {
        std::vector<std::unique_ptr<LoopbackClient>> clients;
        for (int i = 0; i < 200; ++i) {
            clients.push_back(std::make_unique<LoopbackClient>(server.Port()));
            ASSERT_TRUE(clients.back()->Send("x\n"));
        }
        for (auto& client : clients) {
            ASSERT_EQ(client->Receive(3), "x\r\n");
        }
        EXPECT_GT(ThreadCount(), before + 100); // the burst did take threads
    }
    const std::size_t kept = kKeptIdleThreads + 8; // the kept idle threads, and a wide margin
    EXPECT_TRUE(Eventually([&] { return ThreadCount() <= before + kept; }))
        << ThreadCount() << " threads, " << before << " before the burst";
}

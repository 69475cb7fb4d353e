#pragma once

#include "ftp/control/ftp_server.h"
#include "support/engine_runner.h"
#include "support/ftp_test_client.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ftptest {

// Lines recorded by event handlers on the engine thread, read by the test thread.
class EventLog {
public:
    void Add(std::string Line) {
        std::lock_guard Lock(Mutex);
        Lines.push_back(std::move(Line));
        Changed.notify_all();
    }
    std::vector<std::string> Snapshot() {
        std::lock_guard Lock(Mutex);
        return Lines;
    }
    // Waits (at most 5 s) until Line has been recorded Times times.
    bool WaitFor(const std::string& Line, std::size_t Times = 1) {
        std::unique_lock Lock(Mutex);
        return Changed.wait_for(Lock, DefaultTimeout, [&] {
            return static_cast<std::size_t>(std::count(Lines.begin(), Lines.end(), Line)) >= Times;
        });
    }

private:
    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<std::string> Lines;
};

// A server on 127.0.0.1, port chosen by the system, run on an engine thread of its own.
// Tests set properties and events in their body, then call StartEngine.
class EngineTest : public ::testing::Test {
protected:
    // Listens on Address ("::" takes IPv4 and IPv6 clients).
    void StartEngine(const char* Address = "127.0.0.1") {
        Server->Addr = Address;
        Server->Port = "0";
        Server->Start();
        Port = static_cast<std::uint16_t>(std::stoi(Server->BoundPort()));
        Engine.Run();
    }

    // A client that has read the greeting.
    std::unique_ptr<FtpTestClient> Greeted(const std::string& Greeting = "220 FTP Server ready.",
                                           const char* Address = "127.0.0.1") {
        auto Client = std::make_unique<FtpTestClient>(Port, Address);
        EXPECT_EQ(Client->ReadReply(), Greeting);
        return Client;
    }

    std::unique_ptr<FtpTestClient> LoggedIn(const std::string& User = "alice",
                                            const char* Address = "127.0.0.1") {
        auto Client = Greeted("220 FTP Server ready.", Address);
        EXPECT_EQ(Client->Command("USER " + User), "331 Password required for " + User + ".");
        EXPECT_EQ(Client->Command("PASS secret"), "230 User " + User + " logged in.");
        return Client;
    }

    // Accepts the password "secret" for every user.
    void AcceptSecret() {
        Server->OnAuthenticate = [](TFtpServer&, TFtpCtrlSocket*, const TFtpString&,
                                    const TFtpString& Password, TFtpString&,
                                    bool& Authenticated) { Authenticated = Password == "secret"; };
    }

    void TearDown() override {
        Engine.Halt();
        Server.reset();
    }

    EngineRunner Engine;
    std::unique_ptr<TFtpServer> Server = std::make_unique<TFtpServer>(Engine.Io);
    std::uint16_t Port = 0;
    EventLog Events;
};

} // namespace ftptest

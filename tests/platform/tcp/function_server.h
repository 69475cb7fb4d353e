#pragma once

#include "platform/tcp/tcp_server.h"

#include <functional>

// A threaded TCP server whose per-connection work is a function set by the test.
class FunctionServer : public dualserv::tcp::TTCPServer {
public:
    explicit FunctionServer(std::function<void(dualserv::tcp::TPeerThread&)> serve)
        : serve_(std::move(serve)) {
        Bindings.push_back({"127.0.0.1", 0});
    }
    ~FunctionServer() override { DeactivateForDestruction(); }

    std::uint16_t Port() const { return ListeningBindings().at(0).Port; }

protected:
    bool ServeConnection(dualserv::tcp::TPeerThread& thread) override {
        serve_(thread);
        return true;
    }

private:
    std::function<void(dualserv::tcp::TPeerThread&)> serve_;
};

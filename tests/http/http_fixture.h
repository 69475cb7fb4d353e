/*
 * Runs a real engine on a loopback port, so that tests can talk to it over TCP and then check what
 * its handler received. For each request the engine calls OnCommandGet, which records a copy and
 * then runs the test's own handler, if one is set. Records arrive on the engine's threads and are
 * read on the test's thread, so mutex_ guards them. Tests set the server's options and the handler
 * first, then call Start or let Exchange do it.
 */
#pragma once

#include "http/http_server.h"
#include "platform/tcp/loopback_client.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

// What a handler saw of a request, copied out for the test to check.
struct SeenRequest {
    std::string Command, Document, Version, QueryText, ParamText, FormText, Host, ClientAddress;
    std::vector<std::string> Params;
    std::vector<std::string> Cookies; // name=value
    bool HasCredentials = false;
    std::string AuthUser, AuthPassword;
};

// An engine on a free loopback port whose handler records every request it gets.
class HttpServerFixture : public ::testing::Test {
protected:
    HttpServerFixture() {
        // Port 0 lets the system choose a free port, which Port() can report only once the server
        // listens.
        server.Bindings = {{"127.0.0.1", 0}};
        server.OnCommandGet = [this](dualserv::tcp::TPeerThread& thread,
                                     dualserv::http::THTTPRequestInfo& request,
                                     dualserv::http::THTTPResponseInfo& response) {
            // Recording comes before the handler fills the response, so a test that has received
            // that answer finds the request in Seen().
            Record(request);
            if (handler) {
                handler(thread, request, response);
            }
        };
    }
    // Stops the engine while the members its callback uses still exist. A derived class whose own
    // members are used by callbacks must stop it in its own destructor, since those members are
    // gone before this one runs.
    ~HttpServerFixture() override { server.SetActive(false); }

    void Start() { server.SetActive(true); }
    std::uint16_t Port() const { return server.ListeningBindings().at(0).Port; }

    // Sends the request and returns everything until the server closes.
    std::string Exchange(const std::string& request) {
        if (!server.Active()) {
            Start();
        }
        LoopbackClient client(Port());
        client.Send(request);
        // Returns only when the connection ends, so a request that keeps it open would block here.
        return client.ReceiveAll();
    }

    std::vector<SeenRequest> Seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Waits (bounded) until the handler has seen `count` requests.
    bool WaitSeen(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The condition is tested before waiting too, so requests recorded earlier count. The
        // result is false if five seconds pass without enough of them.
        return seenChanged_.wait_for(lock, std::chrono::seconds(5),
                                     [&] { return seen_.size() >= count; });
    }
    SeenRequest LastSeen() {
        std::lock_guard lock(mutex_);
        return seen_.empty() ? SeenRequest{} : seen_.back();
    }

    dualserv::http::THTTPServer server;
    dualserv::http::THTTPGetEvent handler;

private:
    void Record(const dualserv::http::THTTPRequestInfo& request) {
        // The copy is built without the lock, which is then held only to append it and wake the
        // waiters.
        SeenRequest seen;
        seen.Command = request.Command;
        seen.Document = request.Document;
        seen.Version = request.Version;
        seen.QueryText = request.QueryText;
        seen.ParamText = request.ParamText;
        seen.FormText = request.FormText;
        seen.Host = request.Host;
        seen.ClientAddress = request.ClientAddress;
        seen.Params = request.Params;
        for (std::size_t i = 0; i < request.Cookies.Count(); ++i) {
            seen.Cookies.push_back(request.Cookies[i].Name + "=" + request.Cookies[i].Value);
        }
        seen.HasCredentials = request.HasCredentials;
        seen.AuthUser = request.AuthUser;
        seen.AuthPassword = request.AuthPassword;
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(seen));
        seenChanged_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable seenChanged_;
    std::vector<SeenRequest> seen_;
};

/*
 * Lets curl and Python's http.client talk to a running engine and checks what they understood of
 * its answers. SetUp installs a handler that echoes the method, document and form text, then
 * starts the server. Each test builds a shell command with the server's address, runs it through
 * RunCommand and compares the exit status and the printed text. Both programs must be installed
 * for the tests to pass.
 */
#include "http_fixture.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

using namespace dualserv::http;
using dualserv::tcp::TPeerThread;

namespace {

struct ProcessResult {
    int status;
    std::string output;
};

// Runs a shell command (bounded by its own time-out options) and collects its standard output.
ProcessResult RunCommand(const std::string& command) {
    ProcessResult result{-1, ""};
    // Only standard output comes through the pipe; error messages go to the test's own error
    // stream.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer;
    std::size_t count;
    // Reading to the end before pclose keeps the child from blocking on a full pipe. Appending by
    // count also preserves zero bytes.
    while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), count);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit code, so it reports -1, like one that could not be
    // started.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Clients that nobody here wrote must understand the engine's answers.
class RealClientTest : public HttpServerFixture {
protected:
    void SetUp() override {
        handler = [](TPeerThread&, THTTPRequestInfo& request, THTTPResponseInfo& response) {
            if (request.Document == "/missing") {
                response.SetStatusCode(404);
                return;
            }
            response.ContentType = "text/plain";
            response.BodyText = request.Command + " " + request.Document + " " + request.FormText;
        };
        Start();
    }
    std::string Url(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(Port()) + path;
    }
};

} // namespace

TEST_F(RealClientTest, Curl) {
    const auto get = RunCommand("curl -sS --max-time 10 '" + Url("/a%20b?x=1") + "'");
    EXPECT_EQ(get.status, 0);
    // The final blank is there because a GET carries no form text; the query is not part of the
    // document.
    EXPECT_EQ(get.output, "GET /a b ");

    const auto post = RunCommand("curl -sS --max-time 10 --data 'k=v' '" + Url("/form") + "'");
    EXPECT_EQ(post.status, 0);
    EXPECT_EQ(post.output, "POST /form k=v");

    const auto head = RunCommand("curl -sS --max-time 10 -I '" + Url("/h") + "'");
    EXPECT_EQ(head.status, 0);
    EXPECT_NE(head.output.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head.output;
    EXPECT_NE(head.output.find("Content-Type: text/plain\r\n"), std::string::npos);

    const auto missing = RunCommand("curl -sS --max-time 10 -o /dev/null -w '%{http_code}' '" +
                                    Url("/missing") + "'");
    // curl exits with 0 on a 404 unless told otherwise, so the printed code is checked instead.
    EXPECT_EQ(missing.output, "404");
}

TEST_F(RealClientTest, PythonHttpClient) {
    // The shell gets this script in double quotes, so the Python code uses only single quotes
    // inside.
    const std::string script =
        "import http.client, sys\n"
        "c = http.client.HTTPConnection('127.0.0.1', " +
        std::to_string(Port()) +
        ", timeout=10)\n"
        "c.request('POST', '/py', body='a=1', headers={'Content-Type': 'text/plain'})\n"
        "r = c.getresponse()\n"
        "sys.stdout.write('%d %s %s %s' % (r.status, r.reason, r.getheader('Content-Length'), "
        "r.read().decode()))\n";
    const auto result = RunCommand("python3 -c \"" + script + "\"");
    EXPECT_EQ(result.status, 0);
    // The length 12 is that of "POST /py a=1".
    EXPECT_EQ(result.output, "200 OK 12 POST /py a=1");
}

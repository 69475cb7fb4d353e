#include "app/http_host.h"
#include "app/window/main_form.h"
#include "qt_application.h"

#include <QPlainTextEdit>
#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dualserv {
namespace {

namespace stdfs = std::filesystem;

// Sends one raw request and reads the answer until the server closes (at most 10 s per read).
std::string Exchange(std::uint16_t port, const std::string& request) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const timeval readTimeout{10, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &readTimeout, sizeof readTimeout);
    asio::write(socket, asio::buffer(request));
    std::string answer;
    std::error_code ended;
    asio::read(socket, asio::dynamic_buffer(answer), ended);
    return answer;
}

struct TTempFolder {
    stdfs::path Path;
    ~TTempFolder() { stdfs::remove_all(Path); }
};

// The real HTTP server logs into the running window: requests sent from another thread while
// the window's event loop runs appear in Memo1, one line each, in the order they were served.
TEST(HttpLogWindow, RequestsAppearInTheLogInOrder) {
    testing::Application();
    const TTempFolder temp{stdfs::path(::testing::TempDir()) /
                           ("http-log-window-" + std::to_string(::getpid()))};
    const stdfs::path& folder = temp.Path;
    stdfs::create_directories(folder);
    std::ofstream(folder / "index.html") << "<p>hello</p>";
    std::ofstream(folder / "a b.txt") << "spaced";

    TForm1 Form1;
    THttpSettings settings;
    settings.Address = "127.0.0.1";
    settings.Port = 0;
    settings.Folder = folder;
    settings.KeepAlive = false; // each exchange reads until the server closes
    THttpHost http(settings, Form1);
    http.Start();
    Form1.show();

    const std::vector<std::string> requests = {
        "GET /index.html HTTP/1.0\r\n\r\n", "HEAD /index.html HTTP/1.1\r\n\r\n",
        "GET /a%20b.txt?x=1 HTTP/1.1\r\n\r\n", "GET /missing.txt HTTP/1.1\r\n\r\n",
        "POST /index.html HTTP/1.1\r\nContent-Length: 3\r\n\r\nx=1"};
    std::vector<std::string> answers(requests.size());
    std::thread client([&] {
        for (std::size_t i = 0; i < requests.size(); ++i)
            answers[i] = Exchange(http.BoundPort(), requests[i]);
    });
    const bool logged = testing::ProcessEventsUntil(
        [&] { return Form1.Memo1->blockCount() >= static_cast<int>(requests.size()); });
    client.join();
    ASSERT_TRUE(logged) << Form1.Memo1->toPlainText().toStdString();
    QCoreApplication::processEvents();

    EXPECT_EQ(Form1.Memo1->toPlainText().toStdString(),
              "GET/index.html\nHEAD/index.html\nGET/a b.txt\nGET/missing.txt\nPOST/index.html");
    EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 200 OK\r\n")) << answers[0];
    EXPECT_TRUE(answers[3].starts_with("HTTP/1.1 404 Not Found\r\n")) << answers[3];

    EXPECT_TRUE(testing::SaveScreenshot(Form1, "http_log_window.png"));
}

} // namespace
} // namespace dualserv

#pragma once

#include "ftp/control/ftp_server.h"
#include "fuzz/scratch_folder.h"
#include "platform/fs/file_system.h"

#include <asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace dualserv::fuzz {

// A real FTP server on 127.0.0.1 whose drive C: is a scratch folder, and one session per run:
// a loopback client logs in as "fuzz" (home C:\HOME\, a few files and a folder, laid anew each
// run), sends the input as its control-connection bytes, waits until the engine has nothing left
// to do, and resets the connection. The engine runs on the calling thread.
//
// After each run it checks that the session is gone, that no socket or file it opened outlived it,
// and nothing outside the home was made, changed or removed; a violation aborts.
class FtpSessionHarness {
public:
    FtpSessionHarness();

    void Run(std::string_view ControlBytes);

private:
    void LayHome() const;
    // Every file and folder of the scratch folder outside the home, with size and times.
    std::map<std::string, std::string> OutsideHome() const;
    int ConnectClient() const;
    // Sends the bytes while the engine takes them; replies are read and dropped.
    void Converse(int Client, std::string_view Bytes);
    void RunUntilIdle();

    ScratchFolder Scratch;
    std::filesystem::path Home;
    asio::io_context Io;
    std::shared_ptr<fs::FileSystem> Files;
    std::unique_ptr<TFtpServer> Server;
    std::uint16_t Port = 0;
    std::map<std::string, std::string> Outside;
    std::string Descriptors;
};

} // namespace dualserv::fuzz

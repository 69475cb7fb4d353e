// The FTP command line and dispatcher on a real session: the input is what a logged-in client
// sends on its control connection, so that every command (CWD, MKD, LIST, RETR, STOR, RNFR/RNTO,
// PORT, EPRT, OPTS, MLST, ...) runs for real inside a scratch drive. Active data connections can
// reach only this process's sockets: the target runs in a network namespace of its own.
//
// Properties (FtpSessionHarness): the session ends when its client resets the connection, no
// descriptor outlives it, and nothing outside the home is made, changed or removed.

#include "fuzz/ftp_session_harness.h"
#include "fuzz/private_network.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

std::unique_ptr<dualserv::fuzz::FtpSessionHarness> Harness;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dualserv::fuzz::EnterPrivateNetwork();
    Harness = std::make_unique<dualserv::fuzz::FtpSessionHarness>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    Harness->Run(std::string_view(reinterpret_cast<const char*>(Data), Size));
    return 0;
}

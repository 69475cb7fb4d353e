// The confinement of a session's paths: BuildFilePath (a file command's argument) and
// NextDirectory (CWD's rules) from arbitrary current directories and arguments, each followed by
// IsPathAllowed as the commands do.
//
// Property: a path that IsPathAllowed lets through lies inside the home once parsed by the
// parser the file system opens paths with (ParsePhysicalPath): same drive, the home's names
// first, and the home itself only in directory form unless the check was lenient. Whatever the
// strict check allows, the lenient one allows too.

#include "ftp/control/ctrl_socket.h"
#include "ftp/control/directory_rules.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/path_rules.h"
#include "fuzz/fuzz_check.h"
#include "platform/fs/physical_path.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using dualserv::fuzz::Require;

namespace {

// Homes as accounts give them: the default one, a drive root, nested and odd names.
constexpr const char* Homes[] = {"C:\\TEMP\\", "C:\\", "d:\\users\\alice\\", "C:\\a b\\..x\\"};

// Told apart on the host side: the path relative to the drive root that the file system would
// open, compared with the home's as text.
bool InsideHome(const TFtpString& Path, const TFtpString& Home, bool Lenient) {
    const auto Target = dualserv::fs::ParsePhysicalPath(Path);
    const auto HomePath = dualserv::fs::ParsePhysicalPath(Home);
    if (!Target || !HomePath || Target->drive != HomePath->drive)
        return false;
    const std::string Opened = dualserv::fs::HostRelativePath(Target->names);
    const std::string HomeFolder = dualserv::fs::HostRelativePath(HomePath->names);
    if (Opened == HomeFolder)
        return Target->directoryForm || Lenient;
    return HomeFolder == "." || Opened.starts_with(HomeFolder + "/");
}

void CheckConfined(const TFtpCtrlSocket& Client, const TFtpString& Path) {
    const bool Strict = IsPathAllowed(Client, Path);
    const bool Lenient = IsPathAllowed(Client, Path, true);
    Require(!Strict || Lenient, "what the strict check allows the lenient one allows", Path);
    Require(!Strict || InsideHome(Path, Client.HomeDir, false),
            "a strictly allowed path lies inside the home", Path);
    Require(!Lenient || InsideHome(Path, Client.HomeDir, true),
            "a leniently allowed path lies inside the home", Path);
}

struct Session {
    asio::io_context Io;
    TFtpServer Server{Io};
    TFtpCtrlSocket Client{Io};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static Session Fixture;
    auto& Client = Fixture.Client;
    FuzzedDataProvider Input(Data, Size);
    Client.HomeDir = Input.PickValueInArray(Homes);
    Client.Options = {ftpcoCdupHome};
    if (Input.ConsumeBool())
        Client.Options.insert(ftpcoHidePhysicalPath);
    if (Input.ConsumeBool())
        Client.Options.insert(ftpcoAcceptUnc);
    // "directory LF argument": neither can hold a line end, as the line receiver cuts there.
    const TFtpString Text = Input.ConsumeRemainingBytesAsString();
    const auto LineFeed = std::min(Text.find('\n'), Text.size());
    const TFtpString Directory = Text.substr(0, LineFeed);
    const TFtpString Argument = Text.substr(std::min(LineFeed + 1, Text.size()));

    try {
        CheckConfined(Client, Fixture.Server.BuildFilePath(Client, Directory, Argument));
    } catch (const FtpServerException&) {
        // A drive-relative name on another drive: refused before any check.
    }
    try {
        CheckConfined(Client, NextDirectory(Directory, Client.HomeDir, Client.Options, Argument));
    } catch (const EFtpCtrlSocketException&) {
        // Refused by the directory rules.
    }
    return 0;
}

#pragma once

// An engine on loopback whose drive C: is a temporary folder, home C:\TEMP\ for every user, and
// a way to run code on the engine thread for the one logged-in session.

#include "ftp/control/engine_fixture.h"
#include "platform/fs/temp_drive.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace ftptest {

// Pins the local zone for one test and restores the previous one.
class ScopedZone {
public:
    explicit ScopedZone(const char* Zone) {
        if (const char* Old = std::getenv("TZ"))
            Previous = Old;
        ::setenv("TZ", Zone, 1);
    }
    ~ScopedZone() {
        if (Previous)
            ::setenv("TZ", Previous->c_str(), 1);
        else
            ::unsetenv("TZ");
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<std::string> Previous;
};

struct Exchange {
    std::string command;
    std::string reply;
};

// Sends each command in turn and expects its reply; a failure names the command.
inline void ExpectReplies(FtpTestClient& Client, std::initializer_list<Exchange> Exchanges) {
    for (const auto& [Command, Reply] : Exchanges) {
        SCOPED_TRACE(Command);
        EXPECT_EQ(Client.Command(Command), Reply);
    }
}

class FilesEngineTest : public EngineTest {
protected:
    void SetUp() override {
        Drive.Write("TEMP/.keep", "");
        // The drive outlives the server: the fixture's members go after TearDown.
        Server->SetFiles(
            std::shared_ptr<dualserv::fs::FileSystem>(std::shared_ptr<void>(), &Drive.Files()));
        Server->Options = {ftpsCdupHome, ftpsCwdCheck};
        AcceptSecret();
    }

    std::filesystem::path Host(const std::string& RelativePath) const {
        return Drive.Root() / RelativePath;
    }

    // Records OnMd5Calculated as "path digest" lines.
    void RecordDigests() {
        Server->OnMd5Calculated = [this](TFtpServer&, TFtpCtrlSocket&, const TFtpString& Path,
                                         const TFtpString& Sum) { Events.Add(Path + " " + Sum); };
    }

    dualserv::fs::testing::TempDrive Drive;
};

} // namespace ftptest

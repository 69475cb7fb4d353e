#include "files_fixture.h"

#include <filesystem>
#include <fstream>

namespace ftptest {
namespace {

namespace fs = std::filesystem;

using Md5Command = FilesEngineTest;

constexpr char AbcDigest[] = "900150983CD24FB0D6963F7D28E17F72";

void MakeSparse(const fs::path& Path, std::uintmax_t Size) {
    std::ofstream(Path).close();
    fs::resize_file(Path, Size);
}

TEST_F(Md5Command, RepliesOnTheMainThread) {
    Drive.Write("TEMP/Sub/abc.TXT", "abc");
    Drive.Write("outside", "o");
    RecordDigests();
    StartEngine();
    auto Client = LoggedIn();
    // The argument comes back as sent, slashes and case included.
    EXPECT_EQ(Client->Command("MD5 Sub/abc.TXT"), std::string("251 \"Sub/abc.TXT\" ") + AbcDigest);
    EXPECT_EQ(Client->Command("MD5 Sub"), "550 'Sub': no such file.");
    EXPECT_EQ(Client->Command("MD5 ../outside"), "500 Cannot RETR.");
    EXPECT_EQ(Events.Snapshot(), (std::vector<std::string>{
                                     std::string("C:\\TEMP\\Sub\\abc.TXT ") + AbcDigest,
                                     "C:\\TEMP\\Sub ",
                                 }));
}

TEST_F(Md5Command, ApplicationMaySupplyOrRefuse) {
    Drive.Write("TEMP/a", "abc");
    Server->OnCalculateMd5 = [](TFtpServer&, TFtpCtrlSocket&, TFtpString& Path, TFtpString& Sum,
                                bool& Allowed) {
        if (Path == "C:\\TEMP\\a")
            Sum = "0123456789abcdef0123456789abcdef";
        else
            Allowed = false;
    };
    RecordDigests();
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Client->Command("MD5 a"), "251 \"a\" 0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(Client->Command("MD5 b"), "500 Cannot RETR.");
    Client->Command("NOOP");
    EXPECT_TRUE(Events.Snapshot().empty()); // a supplied digest is not reported back
}

TEST_F(Md5Command, ThresholdDecidesWhereTheDigestRuns) {
    Drive.Write("TEMP/small", std::string(999, 'x'));
    Drive.Write("TEMP/large", std::string(1000, 'x'));
    Server->MD5UseThreadFileSize = 1000;
    StartEngine();
    auto Client = LoggedIn();
    // In one segment: each line is handled before the worker's completion can run, so the
    // delegated reply comes last and the second MD5 meets the running worker.
    Client->SendRaw("MD5 large\r\nMD5 small\r\nMD5 large\r\nNOOP x\r\n");
    EXPECT_EQ(Client->ReadReply(), "251 \"small\" D2F7EE88473AE1A9CBED140A0CD1B57C");
    EXPECT_EQ(Client->ReadReply(), "550 MD5 SUM failed : 'large'.");
    EXPECT_EQ(Client->ReadReply(), "200 Ok. Parameter was 'x'.");
    EXPECT_EQ(Client->ReadReply(), "251 \"large\" 398533D48111E9F664B1F64CB10C4B63");
    // The worker is gone: another delegated digest is accepted.
    EXPECT_EQ(Client->Command("MD5 large"), "251 \"large\" 398533D48111E9F664B1F64CB10C4B63");
}

TEST_F(Md5Command, ClientThatLeavesMidDigestGetsNothingAndTheWorkerStops) {
    MakeSparse(Host("TEMP/huge"), 64ull << 30); // far longer to digest than any wait below
    Server->MD5UseThreadFileSize = 1;
    RecordDigests();
    Server->OnClientDisconnect = [this](TFtpServer&, TFtpCtrlSocket&, std::uint16_t) {
        Events.Add("disconnect");
    };
    StartEngine();
    {
        auto Client = LoggedIn();
        Client->SendLine("MD5 huge");
        EXPECT_EQ(Client->Command("NOOP"), "200 Ok. Parameter was ''.");
    }
    ASSERT_TRUE(Events.WaitFor("disconnect"));
    // The worker holds the file against writers until it ends; it ends within a block.
    bool Released = false;
    for (int Try = 0; Try < 500 && !Released; ++Try) {
        try {
            Drive.Files().OpenForWrite("C:\\TEMP\\huge", dualserv::fs::WriteMode::OpenExisting,
                                       dualserv::fs::ShareMode::DenyNone);
            Released = true;
        } catch (const dualserv::fs::FsError&) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(Released);
    EXPECT_EQ(Events.Snapshot(), std::vector<std::string>{"disconnect"});
}

} // namespace
} // namespace ftptest

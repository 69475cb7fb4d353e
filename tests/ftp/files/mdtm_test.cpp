#include "files_fixture.h"

#include <filesystem>
#include <sys/stat.h>

namespace ftptest {
namespace {

namespace fs = std::filesystem;

using ModificationTime = FilesEngineTest;

// The file's last-write time on disk, in seconds since 1970 (UTC).
long long MTimeOnDisk(const fs::path& Path) {
    struct stat Status {};
    EXPECT_EQ(::stat(Path.c_str(), &Status), 0);
    return static_cast<long long>(Status.st_mtime);
}

constexpr long long Jan1st2007Noon = 1167652800; // 2007-01-01 12:00:00 UTC

TEST_F(ModificationTime, SetAndReadBackWithTheZonePinned) {
    const ScopedZone East("UTC-1"); // one hour east, no daylight time
    Drive.Write("TEMP/report.txt", "r");
    StartEngine();
    auto Client = LoggedIn();
    struct Step {
        const char* set;
        const char* setReply;
        long long onDisk;
        const char* readBack;
    };
    const Step Steps[] = {
        // MFMT is UTC, kept to the whole second: an odd second stays odd, a fraction goes.
        {"MFMT 20070101120001 report.txt", "213 Date/time changed OK", Jan1st2007Noon + 1,
         "213 20070101120001.000"},
        {"MFMT 20070101120051.999 report.txt", "213 Date/time changed OK", Jan1st2007Noon + 51,
         "213 20070101120051.000"},
        // MDTM without a zone is local time: 12:00 one hour east is 11:00 UTC.
        {"MDTM 20070101120003 report.txt", "253 Date/time changed OK", Jan1st2007Noon - 3597,
         "213 20070101110003.000"},
        // With a zone offset the time is UTC plus the offset's minutes.
        {"MDTM 20070101120000+60 report.txt", "253 Date/time changed OK", Jan1st2007Noon + 3600,
         "213 20070101130000.000"},
        {"MDTM 20070101120000-90 report.txt", "253 Date/time changed OK", Jan1st2007Noon - 5400,
         "213 20070101103000.000"},
    };
    for (const auto& [Set, SetReply, OnDisk, ReadBack] : Steps) {
        SCOPED_TRACE(Set);
        EXPECT_EQ(Client->Command(Set), SetReply);
        EXPECT_EQ(MTimeOnDisk(Host("TEMP/report.txt")), OnDisk);
        EXPECT_EQ(Client->Command("MDTM report.txt"), ReadBack);
        // MLST shows the same second as MDTM.
        const std::string Modify = "modify=" + std::string(ReadBack).substr(4, 14) + ";";
        EXPECT_NE(Client->Command("MLST report.txt").find(Modify), std::string::npos) << Modify;
    }
}

TEST_F(ModificationTime, RefusalsAndFailuresInTheirOrder) {
    const ScopedZone Utc("UTC");
    Drive.Write("TEMP/a.txt", "a");
    Drive.Write("TEMP/sub/b", "b");
    Drive.Write("outside.txt", "o");
    StartEngine();
    auto Client = LoggedIn();
    ExpectReplies(
        *Client,
        {
            {"MDTM", "501 Syntax error in MDTM/MFMT parameter."},
            {"MFMT a.txt", "501 Syntax error in MDTM/MFMT parameter."},
            {"MFMT none", "550 '/C:/TEMP/none': no such file or directory."},
            {"MDTM none", "550 '/C:/TEMP/none': no such file or directory."},
            {"MDTM 20070230120000 a.txt", "501 Syntax error in MDTM/MFMT parameter."},
            {"MDTM 19000101000000 a.txt", "501 Syntax error in MDTM/MFMT parameter."},
            {"MFMT 21080101000000 a.txt", "550 MDTM/MFMT cannot change date/time on this server"},
            {"MFMT 19790101000000 a.txt", "550 MDTM/MFMT cannot change date/time on this server"},
            // Outside the home directory: refused whether or not the file exists.
            {"MDTM ../outside.txt", "501 Permission Denied"},
            {"MDTM ../none", "501 Permission Denied"},
            {"MFMT 20070101120000 ../outside.txt", "501 Permission Denied"},
            // A directory exists but has no file time to set.
            {"MFMT 20070101120000 sub", "550 MDTM/MFMT cannot change date/time on this server"},
            {"MDTM 20070101120000 +60 a.txt",
             "550 '/C:/TEMP/+60 a.txt': no such file or directory."},
        });
    EXPECT_EQ(Client->Command("MDTM sub").substr(0, 4), "213 ");
}

TEST_F(ModificationTime, ValidationEventSeesOnlyChanges) {
    Drive.Write("TEMP/a.txt", "a");
    Server->OnValidateMfmt = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& Path, bool& Allowed) {
        Events.Add(Path);
        Allowed = false;
    };
    StartEngine();
    auto Client = LoggedIn();
    EXPECT_EQ(Client->Command("MDTM a.txt").substr(0, 4), "213 ");
    EXPECT_EQ(Client->Command("MFMT 20070101120000 a.txt"), "501 Permission Denied");
    EXPECT_EQ(Client->Command("MDTM 20070101120000 a.txt"), "501 Permission Denied");
    EXPECT_EQ(Events.Snapshot(), (std::vector<std::string>{"C:\\TEMP\\a.txt", "C:\\TEMP\\a.txt"}));
}

} // namespace
} // namespace ftptest

#include "app/transfer_log_file.h"
#include "app/xferlog_line.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// 2026-12-02 09:05:07 UTC, a Wednesday: a one-digit day shows the blank padding.
constexpr std::chrono::sys_seconds Finished{
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 2} + 9h + 5min + 7s};

TEST(XferlogLine, FieldsInTheirOrder) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const struct {
        const char* name;
        TTransferRecord record;
        std::string expected;
    } cases[] = {
        {"finished download",
         {Finished, 2500ms, "192.0.2.4", 1048576, "/srv/ftp/alice/a.bin", true, false, "alice",
          true},
         "Wed Dec  2 09:05:07 2026 3 192.0.2.4 1048576 /srv/ftp/alice/a.bin b _ o r alice ftp 0 * "
         "c"},
        {"aborted ascii upload in no time",
         {Finished, 0ms, "127.0.0.1", 10, "/srv/ftp/TEMP/notes.txt", false, true, "bob", false},
         "Wed Dec  2 09:05:07 2026 1 127.0.0.1 10 /srv/ftp/TEMP/notes.txt a _ i r bob ftp 0 * i"},
        // A client picks the name: a blank or line break must not make a field or a line.
        {"blanks and line breaks",
         {Finished, 1s, "127.0.0.1", 0, "/srv/a b\nfake line\t.txt", true, true, "", true},
         "Wed Dec  2 09:05:07 2026 1 127.0.0.1 0 /srv/a_b_fake_line_.txt b _ i r _ ftp 0 * c"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(XferlogLine(row.record), row.expected);
    }
    ::unsetenv("TZ");
    ::tzset();
}

// What log rotation does: rename the file, then ask for a reopen. Lines written before go to the
// renamed file, lines after to a new one of the old name.
TEST(TransferLogFile, ReopenAfterRotationStartsANewFile) {
    const stdfs::path folder =
        stdfs::path(testing::TempDir()) / ("transfer-log-" + std::to_string(::getpid()));
    stdfs::create_directories(folder);
    const stdfs::path log = folder / "xferlog";
    const auto text = [](const stdfs::path& file) {
        std::ostringstream content;
        content << std::ifstream(file).rdbuf();
        return content.str();
    };

    TTransferLogFile file;
    file.Append("before it is opened");
    file.Reopen(log);
    file.Append("one");
    stdfs::rename(log, folder / "xferlog.1");
    file.Append("two");
    file.Reopen(log);
    file.Append("three");

    EXPECT_EQ(text(folder / "xferlog.1"), "one\ntwo\n");
    EXPECT_EQ(text(log), "three\n");
    struct stat info {};
    ASSERT_EQ(::stat(log.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0007, 0u) << "others may read the log";

    EXPECT_THROW(file.Reopen(folder / "missing" / "xferlog"), ETransferLogFile);
    file.Append("four"); // still in the open file
    EXPECT_EQ(text(log), "three\nfour\n");
    stdfs::remove_all(folder);
}

} // namespace
} // namespace dualserv

#include "app/atomic_file.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv {
namespace {

// A service reads its settings as its own user; root changing them (dualserv passwd) must leave
// the file to that user, or the service can no longer read it.
TEST(AtomicFile, ReplacedFileKeepsItsOwnerAndStaysPrivate) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file away";
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("owned-" + std::to_string(::getpid()));
    std::ofstream(file) << "old";
    constexpr uid_t ServiceUser = 65534; // nobody
    constexpr gid_t ServiceGroup = 65534;
    ASSERT_EQ(::chown(file.c_str(), ServiceUser, ServiceGroup), 0);
    ::chmod(file.c_str(), 0644);

    WriteFileAtomically(file, "new");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, ServiceUser);
    EXPECT_EQ(info.st_gid, ServiceGroup);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    std::ostringstream content;
    content << std::ifstream(file).rdbuf();
    EXPECT_EQ(content.str(), "new");
    std::filesystem::remove(file);
}

} // namespace
} // namespace dualserv

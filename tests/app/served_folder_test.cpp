/*
 * Checks how a requested document is turned into a file of the served folder, first as text and
 * then on a real file tree. DocumentPathInFolder is tested alone, without touching the disk. The
 * ServedFolder fixture then builds a folder with files, links and a pipe, and the tests look
 * documents up in it through OpenRegularFile and Look. Links matter here because a path that is
 * harmless as text can still lead out of the folder on disk.
 */
#include "app/served_folder.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;

// An Expected that holds an empty string means the folder itself, which differs from holding no
// value.
struct TDocumentCase {
    std::string Document;
    std::optional<std::string> Expected; // none: outside the folder
};

TEST(DocumentPathInFolder, NormalisesAndStopsAtTheFolder) {
    // A ".." takes back the part before it and fails when there is none: in "/a/../../secret.txt"
    // the first one removes "a" and the second has nothing left. Only a part that is exactly ".."
    // does this, so "..." and "..x" are ordinary names. Backslashes separate parts just as slashes
    // do.
    const TDocumentCase cases[] = {
        {"/index.html", "index.html"},
        {"/", ""},
        {"", ""},
        {"/a/./b//c.txt", "a/b/c.txt"},
        {"/a\\b\\c.txt", "a/b/c.txt"},
        {"\\a/b\\", "a/b"},
        {"/a/../b.txt", "b.txt"},
        {"/a/..", ""},
        {"/...", "..."},
        {"/..x/y", "..x/y"},
        {"x.txt", "x.txt"},
        {"*", "*"},
        {"/../secret.txt", std::nullopt},
        {"/a/../../secret.txt", std::nullopt},
        {"\\..\\secret.txt", std::nullopt},
        {"/./../secret.txt", std::nullopt},
        {"..", std::nullopt},
        {"/=x/../../secret.txt", std::nullopt},
        // A NUL would end the name early at the system call: "/secret.txt" looked at as ".png".
        {"/secret.txt\0.png"s, std::nullopt},
    };
    for (const TDocumentCase& row : cases) {
        SCOPED_TRACE("document \"" + row.Document + "\"");
        EXPECT_EQ(DocumentPathInFolder(row.Document), row.Expected);
    }
}

// A served folder "www" with a secret file beside it, and links that lead out of it.
class ServedFolder : public ::testing::Test {
protected:
    // Googletest makes a new fixture object for each test, so each one starts with a freshly built
    // tree and may add to it. The links cover a target inside, a relative and an absolute one to
    // the secret file, and a folder link that climbs to root_.
    ServedFolder() {
        stdfs::create_directories(www_ / "sub");
        Write(root_ / "secret.txt", "SECRET");
        Write(www_ / "index.html", "<p>hello</p>");
        Write(www_ / "sub" / "page.html", "sub page");
        stdfs::create_symlink("index.html", www_ / "inside-link.html");
        stdfs::create_symlink("../secret.txt", www_ / "outside-link.txt");
        stdfs::create_symlink(root_ / "secret.txt", www_ / "absolute-link.txt");
        stdfs::create_directory_symlink("..", www_ / "up");
        ::mkfifo((www_ / "pipe").c_str(), 0600);
    }
    // remove_all deletes symbolic links themselves and does not follow them, so "up" does not lead
    // it out of the tree.
    ~ServedFolder() override { stdfs::remove_all(root_); }

    static void Write(const stdfs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Reads through the open descriptor and not by name, from offset 0 and without moving the file
    // position. A failed read gives an empty text and a short one a shorter text, so the caller's
    // comparison fails.
    static std::string ReadThrough(const TServedFile& file) {
        std::string text(file.Size, '\0');
        const ssize_t count = ::pread(file.Handle.Get(), text.data(), text.size(), 0);
        text.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
        return text;
    }

    // root_ must be declared before www_, which is built from it, since members are initialised in
    // the order of their declaration. The process id keeps test programs that run at the same time
    // apart.
    const stdfs::path root_ =
        stdfs::path(::testing::TempDir()) / ("served-folder-" + std::to_string(::getpid()));
    const stdfs::path www_ = root_ / "www";
};

TEST_F(ServedFolder, OpensRegularFilesInside) {
    const TServedFolder folder(www_);
    // Name is the last part of the requested path: for the link it is "inside-link.html", although
    // the content comes from index.html.
    const struct {
        const char* Document;
        const char* Name;
        const char* Content;
    } cases[] = {
        {"/index.html", "index.html", "<p>hello</p>"},
        {"/sub/page.html", "page.html", "sub page"},
        {"/sub/../sub\\page.html", "page.html", "sub page"},
        {"/inside-link.html", "inside-link.html", "<p>hello</p>"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Document);
        const std::optional<TServedFile> file = folder.OpenRegularFile(row.Document);
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->Name, row.Name);
        EXPECT_EQ(file->Size, std::string(row.Content).size());
        EXPECT_EQ(ReadThrough(*file), row.Content);
    }
}

// Nothing that is not a regular file inside the folder is handed out, and the pipe does not
// block the lookup (it is never opened for reading).
TEST_F(ServedFolder, RefusesWhatIsNoRegularFileInside) {
    const TServedFolder folder(www_);
    // "/up/www/index.html" ends at a file that is inside, but the way there leaves the folder, and
    // that is enough to refuse it. "/index.html/x" uses a file as if it were a folder.
    for (const char* document : {"/", "/sub", "/missing.txt", "/sub/missing/x", "/index.html/x",
                                 "/../secret.txt", "/outside-link.txt", "/absolute-link.txt",
                                 "/up/secret.txt", "/up/www/index.html", "/pipe"}) {
        SCOPED_TRACE(document);
        EXPECT_FALSE(folder.OpenRegularFile(document).has_value());
    }
}

// Folders are told apart from what names nothing, inside the folder only: "/up" leads to the
// folder above, which must read as nothing rather than as a folder to redirect to.
TEST_F(ServedFolder, TellsFoldersInsideFromFilesAndFromNothing) {
    // "up" is a relative link; this one names its target by path, so both kinds of folder link are
    // covered.
    stdfs::create_directory_symlink(root_, www_ / "outside-folder");
    const TServedFolder folder(www_);
    // Both flags false means that the document names nothing to serve, which is also the answer
    // for the pipe.
    const struct {
        const char* Document;
        bool IsFile;
        bool IsFolder;
    } cases[] = {
        {"/", false, true},         {"", false, true},
        {"/sub", false, true},      {"/sub/", false, true},
        {"/sub/./", false, true},   {"/index.html", true, false},
        {"/missing", false, false}, {"/up", false, false},
        {"/up/", false, false},     {"/outside-folder", false, false},
        {"/../", false, false},     {"/pipe", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Document);
        const TServedEntry entry = folder.Look(row.Document);
        EXPECT_EQ(entry.File.has_value(), row.IsFile);
        EXPECT_EQ(entry.IsFolder, row.IsFolder);
    }
    const TServedEntry file = folder.Look("/index.html");
    // The entry's details must equal what stat reports for the same file by name.
    struct stat status {};
    ASSERT_EQ(::stat((www_ / "index.html").c_str(), &status), 0);
    EXPECT_EQ(file.File->Inode, static_cast<std::uint64_t>(status.st_ino));
    EXPECT_EQ(file.File->Device, static_cast<std::uint64_t>(status.st_dev));
    // Seconds and nanoseconds are added up, so a Modified cut to whole seconds would not match a
    // file time that has a fraction.
    EXPECT_EQ(file.File->Modified.time_since_epoch(),
              std::chrono::seconds(status.st_mtim.tv_sec) +
                  std::chrono::nanoseconds(status.st_mtim.tv_nsec));
}

// The constructor itself must throw, so that a wrong folder shows when the object is made and not
// at the first request. The whole message is compared, with the path and the system's reason.
TEST_F(ServedFolder, AFolderThatCannotBeOpenedIsNamed) {
    try {
        TServedFolder folder(root_ / "missing");
        FAIL() << "opened a missing folder";
    } catch (const EServedFolderError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open the HTTP folder \"" +
                                                 (root_ / "missing").string() +
                                                 "\": No such file or directory");
    }
}

} // namespace
} // namespace dualserv

/*
 * Tests the file system layer that maps drive-letter paths onto real folders: existence checks,
 * creating, deleting, renaming, opening, handle input and output, file times and the drive map.
 * The fixture fills a temporary drive with a normal file, a read-only file and an empty folder,
 * and tests compare the layer's answers with the real folder underneath. Directory changes,
 * deletes and renames report failure as false, while opens throw an FsError with a code. Steps
 * within a test build on each other, so their order matters.
 */
#include "temp_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace dualserv::fs {
namespace {

using testing::ScopedEnv;
using testing::TempDrive;

class FileOpsTest : public ::testing::Test {
protected:
    FileOpsTest() {
        drive_.Write("dir/file.txt", "content");
        drive_.Write("ro.txt", "read only");
        std::filesystem::create_directory(drive_.Root() / "empty");
        ::chmod((drive_.Root() / "ro.txt").c_str(), 0444);
    }

    // Runs an open that is expected to fail and returns its code. If it succeeds, the failure is
    // recorded and IoError returned, a code that no caller here expects. ADD_FAILURE is used
    // because FAIL returns without a value and does not compile in a function that has a result.
    FsErrc OpenError(const std::function<void()>& open) {
        try {
            open();
        } catch (const FsError& error) {
            return error.Code();
        }
        ADD_FAILURE() << "open succeeded";
        return FsErrc::IoError;
    }

    TempDrive drive_;
    // Must be declared after drive_, since members are initialised in order of declaration and
    // this refers into it.
    FileSystem& files_ = drive_.Files();
};

TEST_F(FileOpsTest, ExistenceFollowsTheDriveMapTheNameAndItsForm) {
    // The drive letter ignores case but names do not: "c:\dir\" exists and "C:\DIR\" does not. A
    // trailing backslash asks for a directory, so a file written that way is neither. Drive D is
    // not mapped.
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        // path, directory exists, file exists
        {"C:\\", true, false},
        {"c:\\dir\\", true, false},
        {"C:\\dir", true, false},
        {"C:/dir/file.txt", false, true},
        {"c:\\dir\\file.txt", false, true},
        {"C:\\dir\\file.txt\\", false, false},
        {"C:\\DIR\\", false, false},
        {"C:\\dir\\FILE.TXT", false, false},
        {"C:\\dir\\..\\dir\\.\\file.txt", false, true},
        {"D:\\dir\\", false, false},
        {"\\\\server\\share\\", false, false},
    };
    for (const auto& [path, isDirectory, isFile] : cases) {
        SCOPED_TRACE("path: " + path);
        EXPECT_EQ(files_.DirectoryExists(path), isDirectory);
        EXPECT_EQ(files_.FileExists(path), isFile);
    }
    EXPECT_EQ(OpenError([&] { files_.OpenForRead("D:\\dir\\file.txt", ShareMode::DenyNone); }),
              FsErrc::NotFound);
}

TEST_F(FileOpsTest, DirectoriesAreCreatedAndRemovedOneLevelAtATime) {
    EXPECT_TRUE(files_.CreateDirectory("C:\\new"));
    EXPECT_TRUE(std::filesystem::is_directory(drive_.Root() / "new"));
    EXPECT_TRUE(files_.CreateDirectory("C:\\new\\inner\\"));
    EXPECT_FALSE(files_.CreateDirectory("C:\\new"));
    // Missing parents are not created, so this fails until "missing" exists.
    EXPECT_FALSE(files_.CreateDirectory("C:\\missing\\inner"));
    // The drive root already exists, like "new" above.
    EXPECT_FALSE(files_.CreateDirectory("C:\\"));
    EXPECT_FALSE(files_.CreateDirectory("D:\\new"));

    EXPECT_FALSE(files_.RemoveDirectory("C:\\new"));           // not empty
    EXPECT_FALSE(files_.RemoveDirectory("C:\\dir\\file.txt")); // not a directory
    // The inner folder has to go first; only then is "new" empty and removable.
    EXPECT_TRUE(files_.RemoveDirectory("C:\\new\\inner\\"));
    EXPECT_TRUE(files_.RemoveDirectory("C:\\new"));
    EXPECT_FALSE(files_.RemoveDirectory("C:\\new"));
}

TEST_F(FileOpsTest, DeleteTakesOnlyWritableFiles) {
    EXPECT_FALSE(files_.DeleteFile("C:\\empty"));
    EXPECT_FALSE(files_.DeleteFile("C:\\missing.txt"));
    // POSIX unlink checks the permissions of the folder and not those of the file, so the layer
    // has to refuse a read-only file itself.
    EXPECT_FALSE(files_.DeleteFile("C:\\ro.txt"));
    EXPECT_FALSE(files_.DeleteFile("C:\\dir\\file.txt\\"));
    EXPECT_TRUE(files_.DeleteFile("C:\\dir\\file.txt"));
    EXPECT_FALSE(std::filesystem::exists(drive_.Root() / "dir" / "file.txt"));
}

TEST_F(FileOpsTest, RenameMovesFilesAndDirectoriesButNeverReplaces) {
    EXPECT_TRUE(files_.Rename("C:\\dir\\file.txt", "C:\\moved.txt"));
    EXPECT_EQ(drive_.Read("moved.txt"), "content");
    // The trailing backslash is accepted on a directory source, and the move puts dir2 into
    // "empty", which the last check of this test relies on.
    EXPECT_TRUE(files_.Rename("C:\\dir\\", "C:\\empty\\dir2"));
    EXPECT_TRUE(std::filesystem::is_directory(drive_.Root() / "empty" / "dir2"));
    // POSIX rename would replace an existing file silently, so the layer must turn this down; the
    // content check shows that ro.txt was left alone.
    EXPECT_FALSE(files_.Rename("C:\\moved.txt", "C:\\ro.txt"));
    EXPECT_EQ(drive_.Read("ro.txt"), "read only");
    EXPECT_FALSE(files_.Rename("C:\\missing", "C:\\other"));
    // A folder cannot be moved below itself.
    EXPECT_FALSE(files_.Rename("C:\\empty", "C:\\empty\\dir2\\inside"));
}

TEST_F(FileOpsTest, OpensReportWhyTheyFail) {
    const auto read = [&](const char* path) { files_.OpenForRead(path, ShareMode::DenyNone); };
    const auto write = [&](const char* path, WriteMode mode) {
        files_.OpenForWrite(path, mode, ShareMode::Exclusive);
    };
    EXPECT_EQ(OpenError([&] { read("C:\\missing.txt"); }), FsErrc::NotFound);
    // A directory exists but cannot be opened as a file, hence AccessDenied and not NotFound.
    EXPECT_EQ(OpenError([&] { read("C:\\dir"); }), FsErrc::AccessDenied);
    EXPECT_EQ(OpenError([&] { read("C:\\"); }), FsErrc::AccessDenied);
    EXPECT_EQ(OpenError([&] { write("C:\\ro.txt", WriteMode::OpenExisting); }),
              FsErrc::AccessDenied);
    EXPECT_EQ(OpenError([&] { write("C:\\missing.txt", WriteMode::OpenExisting); }),
              FsErrc::NotFound);
    EXPECT_EQ(OpenError([&] { write("C:\\dir\\file.txt", WriteMode::CreateNew); }),
              FsErrc::AlreadyExists);
    // This mode creates a missing file but not a missing folder.
    EXPECT_EQ(OpenError([&] { write("C:\\nodir\\new.txt", WriteMode::CreateOrTruncate); }),
              FsErrc::NotFound);
    EXPECT_EQ(drive_.Read("ro.txt"), "read only");
}

TEST_F(FileOpsTest, HandlesReadWriteSeekAndKeepExistingBytes) {
    {
        FileHandle handle =
            files_.OpenForWrite("C:\\dir\\file.txt", WriteMode::OpenExisting, ShareMode::DenyWrite);
        EXPECT_EQ(handle.Size(), 7);
        // "content" is 7 bytes long, so the write starts at offset 7 and brings the file to 12.
        EXPECT_EQ(handle.SeekTo(handle.Size()), 7);
        handle.WriteAll("+more", 5);
        // Seeking past the end without writing must not lengthen the file, which the comparison
        // below confirms after the handle is closed.
        EXPECT_EQ(handle.SeekTo(100), 100);
    }
    EXPECT_EQ(drive_.Read("dir/file.txt"), "content+more");

    FileHandle reader = files_.OpenForRead("C:\\dir\\file.txt", ShareMode::DenyNone);
    char buffer[4] = {};
    // pread takes its own offset and leaves the handle's position alone, so the two ways of
    // reading do not disturb each other.
    EXPECT_EQ(::pread(reader.Fd(), buffer, 4, 7), 4);
    EXPECT_EQ(std::string(buffer, 4), "+mor");
    EXPECT_EQ(reader.SeekTo(8), 8);
    // From offset 8 the last 4 of the 12 bytes remain. The next read finds the end and returns 0,
    // not an error.
    EXPECT_EQ(reader.ReadSome(buffer, sizeof buffer), 4u);
    EXPECT_EQ(reader.ReadSome(buffer, sizeof buffer), 0u);
    // Closed here because the same file is opened with ShareMode::Exclusive further down.
    reader.Close();

    FileHandle created =
        files_.OpenForWrite("C:\\dir\\new.txt", WriteMode::CreateNew, ShareMode::Exclusive);
    EXPECT_EQ(created.Size(), 0);
    created.Close();
    {
        FileHandle emptied = files_.OpenForWrite("C:\\dir\\file.txt", WriteMode::CreateOrTruncate,
                                                 ShareMode::Exclusive);
        EXPECT_EQ(emptied.Size(), 0);
    }
}

TEST_F(FileOpsTest, LastWriteTimeRoundTripsAndLeavesTheAccessTime) {
    struct stat before {};
    ::stat((drive_.Root() / "dir" / "file.txt").c_str(), &before);
    // The added 3 units are finer than the civil fields given, so a time rounded to those fields
    // on its way to the disk and back would not compare equal.
    const FileTime wanted = FileTimeFromCivil({2007, 1, 1, 12, 0, 1, 250}) + 3;
    {
        FileHandle handle =
            files_.OpenForWrite("C:\\dir\\file.txt", WriteMode::OpenExisting, ShareMode::Exclusive);
        EXPECT_TRUE(handle.SetLastWriteTime(wanted));
    }
    // Read after the block has closed the handle, so closing must not change the time that was
    // set.
    EXPECT_EQ(files_.Stat("C:\\dir\\file.txt")->lastWriteTime, wanted);
    struct stat after {};
    ::stat((drive_.Root() / "dir" / "file.txt").c_str(), &after);
    // The POSIX calls that set file times take access and write time together, so the access time
    // must be deliberately left out. Seconds and nanoseconds are both compared to catch small
    // changes.
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
}

TEST(DefaultDriveMap, MapsDriveCBelowTheDataHomeWithItsTempFolder) {
    TempDrive scratch;
    const std::string dataHome = (scratch.Base() / "data").string();
    {
        const ScopedEnv xdg("XDG_DATA_HOME", dataHome.c_str());
        const DriveMap drives = DefaultDriveMap();
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_EQ(drives.at('C'), scratch.Base() / "data" / "dualserv" / "C");
        // A root that does not exist is refused by FileSystem, so the folders must have been
        // created by the time it is built.
        EXPECT_TRUE(FileSystem(drives).DirectoryExists("C:\\TEMP\\"));
    }
    const std::string home = (scratch.Base() / "home").string();
    const ScopedEnv homeEnv("HOME", home.c_str());
    // A relative XDG_DATA_HOME is ignored and the map falls back to .local/share below HOME.
    const ScopedEnv relative("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(DefaultDriveMap().at('C'),
              scratch.Base() / "home" / ".local" / "share" / "dualserv" / "C");
    EXPECT_TRUE(
        std::filesystem::is_directory(scratch.Base() / "home/.local/share/dualserv/C/TEMP"));
}

TEST(DriveMapping, RefusesRootsThatAreNotDirectoriesAndLettersThatAreNotDrives) {
    TempDrive scratch;
    EXPECT_THROW(FileSystem(DriveMap{{'C', scratch.Base() / "missing"}}), FsError);
    EXPECT_THROW(FileSystem(DriveMap{{'C', scratch.Base() / "outside" / "secret.txt"}}), FsError);
    EXPECT_THROW(FileSystem(DriveMap{{'1', scratch.Root()}}), FsError);
    // A lower-case letter in the map is accepted and answers to "D:", while '1' above is refused
    // as no drive letter.
    FileSystem lowerCase(DriveMap{{'d', scratch.Root()}});
    EXPECT_TRUE(lowerCase.DirectoryExists("D:\\"));
    EXPECT_FALSE(lowerCase.DirectoryExists("C:\\"));
}

} // namespace
} // namespace dualserv::fs

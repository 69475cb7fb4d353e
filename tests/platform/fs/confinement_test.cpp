/*
 * Checks that drive paths cannot reach anything outside the folder a drive is mapped to. Each test
 * builds a fresh TempDrive, and most add symbolic links that lead out of the root or stay inside
 * it. Paths that lead out are put through reads, listings, writes, renames and removals, and a
 * snapshot of the outside folders taken before is compared with one taken after. Links that stay
 * inside must keep working, and the drive root itself must survive.
 */
#include "temp_drive.h"

#include <gtest/gtest.h>

namespace dualserv::fs {
namespace {

using testing::TempDrive;

// Links inside the root that lead out of it, and one that stays inside.
void MakeLinks(const TempDrive& drive) {
    drive.Write("sub/inside.txt", "inside");
    drive.Write("plain.txt", "plain");
    const std::filesystem::path root = drive.Root();
    // A relative target is resolved from the folder that holds the link, so this one climbs a
    // single level out of the root.
    std::filesystem::create_directory_symlink("../outside", root / "dir_out");
    std::filesystem::create_symlink("../outside/secret.txt", root / "file_out");
    std::filesystem::create_symlink(drive.Base() / "outside" / "secret.txt", root / "abs_out");
    // Lies one folder deeper, so it needs two steps up to leave the root.
    std::filesystem::create_directory_symlink("../../drive2", root / "sub" / "up_out");
    std::filesystem::create_directory_symlink("sub", root / "dir_in");
    // Points at the root itself, so a path through it could go round in circles; it never leaves
    // the drive.
    std::filesystem::create_directory_symlink(".", root / "root_in");
}

// Tries every operation on Path, as reader, writer, searcher, creator, remover and renamer.
void TryEverything(FileSystem& files, const std::string& path) {
    (void)files.DirectoryExists(path);
    (void)files.FileExists(path);
    (void)files.Stat(path);
    (void)files.FindFiles(path);
    (void)files.FindFiles(path + "\\*.*");
    // CreateNew comes last, after the two modes that work on an existing file. A refusal is an
    // FsError and is ignored, because the snapshot decides the outcome; any other exception fails
    // the test.
    for (const WriteMode mode :
         {WriteMode::CreateOrTruncate, WriteMode::OpenExisting, WriteMode::CreateNew}) {
        try {
            FileHandle handle = files.OpenForWrite(path, mode, ShareMode::Exclusive);
            handle.WriteAll("pwned", 5);
            handle.SetLastWriteTime(0);
        } catch (const FsError&) {
        }
    }
    (void)files.CreateDirectory(path + "\\new");
    (void)files.RemoveDirectory(path);
    (void)files.Rename("C:\\plain.txt", path);
    (void)files.Rename(path, "C:\\moved");
    (void)files.DeleteFile(path);
    (void)files.RemoveDirectory(path);
}

TEST(Confinement, NothingOutsideTheRootIsReadWrittenListedOrMoved) {
    // Covers links, ".." above the root, mixed separators, a network path, a path without a drive
    // and an unmapped drive. The path with an embedded zero character is joined from parts, since
    // a plain literal would be cut off there.
    const std::vector<std::string> hostilePaths = {
        "C:\\dir_out\\secret.txt",
        "C:\\dir_out\\",
        "C:\\file_out",
        "C:\\abs_out",
        "C:\\sub\\up_out\\secret.txt",
        "C:\\..\\outside\\secret.txt",
        "C:\\..\\drive2\\secret.txt",
        "C:\\sub\\..\\..\\..\\drive2\\secret.txt",
        "C:/../outside/secret.txt",
        "C:\\sub/..\\../outside/secret.txt",
        std::string("C:\\sub") + '\0' + "/../../outside/secret.txt",
        "\\\\localhost\\outside\\secret.txt",
        "\\..\\outside\\secret.txt",
        "D:\\outside\\secret.txt",
    };
    for (const std::string& path : hostilePaths) {
        SCOPED_TRACE("path: " + path);
        // Built anew for each path, because the operations may delete or move the links and files
        // that the next path needs.
        TempDrive drive;
        MakeLinks(drive);
        const auto before = drive.OutsideSnapshot();

        EXPECT_FALSE(drive.Files().Stat(path));
        EXPECT_TRUE(drive.Files().FindFiles(path).empty());
        // Only the type of the error matters here, as the paths fail for different reasons.
        EXPECT_THROW(drive.Files().OpenForRead(path, ShareMode::DenyNone), FsError);
        TryEverything(drive.Files(), path);

        EXPECT_EQ(drive.OutsideSnapshot(), before);
    }
}

TEST(Confinement, ALinkThatLeadsOutIsReportedMissingAndDeletingItRemovesOnlyTheLink) {
    TempDrive drive;
    MakeLinks(drive);
    try {
        (void)drive.Files().OpenForRead("C:\\file_out", ShareMode::DenyNone);
        FAIL() << "opened a file outside the root";
    } catch (const FsError& error) {
        // Opening through the link is refused with AccessDenied, not NotFound.
        EXPECT_EQ(error.Code(), FsErrc::AccessDenied);
    }
    EXPECT_TRUE(drive.Files().DeleteFile("C:\\file_out"));
    // is_symlink looks at the link itself without following it, so this shows that the link is
    // gone. The next check shows that its target is not.
    EXPECT_FALSE(std::filesystem::is_symlink(drive.Root() / "file_out"));
    EXPECT_TRUE(std::filesystem::exists(drive.Base() / "outside" / "secret.txt"));
}

TEST(Confinement, LinksThatStayInsideAreFollowed) {
    TempDrive drive;
    MakeLinks(drive);
    FileSystem& files = drive.Files();
    EXPECT_TRUE(files.DirectoryExists("C:\\dir_in\\"));
    FileHandle handle = files.OpenForRead("C:\\dir_in\\inside.txt", ShareMode::DenyNone);
    char buffer[16] = {};
    // "inside" has 6 characters. The buffer starts zeroed, so the rest of it ends the string for
    // the comparison below.
    EXPECT_EQ(handle.ReadSome(buffer, sizeof buffer), 6u);
    EXPECT_EQ(std::string(buffer), "inside");

    // A link back to the root lists the root: no ".." that would climb above it.
    std::vector<std::string> names;
    // "*.*" also matches names without a dot, such as "sub". The three links at the root that lead
    // out are missing from the result.
    for (const DirEntry& entry : files.FindFiles("C:\\root_in\\*.*")) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dir_in", "plain.txt", "root_in", "sub"}));

    // In a listing, links that lead out are left out; the link inside shows as its directory.
    names.clear();
    for (const DirEntry& entry : files.FindFiles("C:\\*")) {
        names.push_back(entry.name);
        // The entry describes the link's target, a directory, and not the link.
        if (entry.name == "dir_in") {
            EXPECT_TRUE(entry.attributes.directory);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"dir_in", "plain.txt", "root_in", "sub"}));
}

TEST(Confinement, DriveRootItselfCannotBeRemovedOrRenamed) {
    TempDrive drive;
    FileSystem& files = drive.Files();
    EXPECT_FALSE(files.RemoveDirectory("C:\\"));
    // Goes one level above the root after leaving "sub", and must be refused like the root itself.
    EXPECT_FALSE(files.RemoveDirectory("C:\\sub\\..\\..\\"));
    EXPECT_FALSE(files.Rename("C:\\", "C:\\moved"));
    EXPECT_FALSE(files.DeleteFile("C:\\.."));
    EXPECT_TRUE(std::filesystem::is_directory(drive.Root()));
}

} // namespace
} // namespace dualserv::fs

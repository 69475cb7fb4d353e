/*
 * Checks that files opened through one FileSystem respect each other's share modes. OpenFor turns
 * a kind of use into an access and a share mode, and the table tries pairs of uses on one file.
 * The other tests cover what a refused open must leave untouched, when a hold ends, and whether
 * the bookkeeping survives several threads. A hold lasts as long as its FileHandle, so the scopes
 * in these tests matter.
 */
#include "temp_drive.h"

#include <gtest/gtest.h>
#include <thread>

namespace dualserv::fs {
namespace {

using testing::TempDrive;

// How the sessions of the server open files: a download, a digest, an upload that creates or
// empties its file, an append or resume, and a time change.
enum class Use { Download, Digest, Create, Append, SetTime };

FileHandle OpenFor(FileSystem& files, Use use, const std::string& path) {
    switch (use) {
    case Use::Download:
        return files.OpenForRead(path, ShareMode::DenyNone);
    case Use::Digest:
        return files.OpenForRead(path, ShareMode::DenyWrite);
    case Use::Create:
        return files.OpenForWrite(path, WriteMode::CreateOrTruncate, ShareMode::Exclusive);
    case Use::Append:
        return files.OpenForWrite(path, WriteMode::OpenExisting, ShareMode::DenyWrite);
    case Use::SetTime:
        return files.OpenForWrite(path, WriteMode::OpenExisting, ShareMode::Exclusive);
    }
    // Reached just for a value outside the enum; every listed use returns above.
    throw std::logic_error("unknown use");
}

struct ShareCase {
    const char* name;
    Use first;
    Use second;
    bool secondOpens;
};

TEST(Sharing, OpensHonourEachOthersShareModes) {
    // Both sides must agree: the second open needs an access the first one tolerates, and its own
    // mode must tolerate the access already held. A digest after an append fails on the second
    // count, since DenyWrite meets an existing writer. A download tolerates writers, so an append
    // may join it, but Create asks for exclusive use and is refused.
    const std::vector<ShareCase> cases = {
        {"two downloads", Use::Download, Use::Download, true},
        {"download then digest", Use::Download, Use::Digest, true},
        {"digest then download", Use::Digest, Use::Download, true},
        {"download blocks a truncating upload", Use::Download, Use::Create, false},
        {"download lets an append in", Use::Download, Use::Append, true},
        {"digest blocks an append", Use::Digest, Use::Append, false},
        {"upload blocks a download", Use::Create, Use::Download, false},
        {"upload blocks a second upload", Use::Create, Use::Create, false},
        {"append lets a download in", Use::Append, Use::Download, true},
        {"append blocks a digest", Use::Append, Use::Digest, false},
        {"download blocks a time change", Use::Download, Use::SetTime, false},
    };
    for (const ShareCase& row : cases) {
        SCOPED_TRACE(row.name);
        TempDrive drive;
        drive.Write("f.txt", "original");
        // Held in a variable to stay open during the second attempt. It is declared after the
        // drive, so it closes before the folder is removed.
        FileHandle first = OpenFor(drive.Files(), row.first, "C:\\f.txt");
        if (row.secondOpens) {
            EXPECT_NO_THROW(OpenFor(drive.Files(), row.second, "C:\\f.txt"));
        } else {
            // EXPECT_THROW would check the type alone; the error code matters here too.
            try {
                (void)OpenFor(drive.Files(), row.second, "C:\\f.txt");
                ADD_FAILURE() << "second open succeeded";
            } catch (const FsError& error) {
                EXPECT_EQ(error.Code(), FsErrc::InUse);
            }
        }
    }
}

TEST(Sharing, ARefusedTruncationLeavesTheReadersBytesAndCloseReleases) {
    TempDrive drive;
    drive.Write("f.txt", "original");
    FileSystem& files = drive.Files();
    {
        FileHandle reader = files.OpenForRead("C:\\f.txt", ShareMode::DenyNone);
        EXPECT_THROW(OpenFor(files, Use::Create, "C:\\f.txt"), FsError);
        // The sharing check must come before the truncation. An open that emptied the file first
        // would have lost these bytes although it was refused.
        EXPECT_EQ(drive.Read("f.txt"), "original");
        EXPECT_FALSE(files.DeleteFile("C:\\f.txt"));
        EXPECT_FALSE(files.Rename("C:\\f.txt", "C:\\g.txt"));
        // The same file reached by another name is the same file.
        std::filesystem::create_directory_symlink(".", drive.Root() / "again");
        // The link leads back to the root, so the path text differs while the file is the same.
        // Holds therefore cannot be compared by path.
        EXPECT_THROW(OpenFor(files, Use::Create, "C:\\again\\f.txt"), FsError);

        // The hold travels with the handle: moving it must neither release the file nor leave it
        // held twice.
        FileHandle moved = std::move(reader);
        EXPECT_THROW(OpenFor(files, Use::Create, "C:\\f.txt"), FsError);
    }
    // Succeeds because the end of the block destroyed the reader's handle.
    FileHandle writer = OpenFor(files, Use::Create, "C:\\f.txt");
    writer.WriteAll("new", 3);
    // Ends the exclusive hold, without which the rename and the delete below would be refused.
    writer.Close();
    EXPECT_EQ(drive.Read("f.txt"), "new");
    EXPECT_TRUE(files.Rename("C:\\f.txt", "C:\\g.txt"));
    EXPECT_TRUE(files.DeleteFile("C:\\g.txt"));
}

TEST(Sharing, OpensFromSeveralThreadsKeepTheTableConsistent) {
    TempDrive drive;
    drive.Write("f.txt", "data");
    FileSystem& files = drive.Files();
    {
        // DenyWrite readers tolerate each other, so all 800 opens must succeed. Leaving the block
        // joins the threads, and one lost release among them would make the exclusive open below
        // fail.
        std::vector<std::jthread> readers;
        for (int thread = 0; thread < 4; ++thread) {
            readers.emplace_back([&files] {
                for (int round = 0; round < 200; ++round) {
                    (void)files.OpenForRead("C:\\f.txt", ShareMode::DenyWrite);
                }
            });
        }
    }
    EXPECT_NO_THROW(OpenFor(files, Use::Create, "C:\\f.txt"));
}

} // namespace
} // namespace dualserv::fs

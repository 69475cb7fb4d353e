/*
 * Checks the MD5 helpers on files of a temporary drive and on bytes in memory. Generated contents
 * are compared with ReferenceDigest, which hashes them in one OpenSSL call. As that helper formats
 * with Md5DigestText, the literal digests are what pin the text form independently.
 */
#include "ftp/files/md5_digest.h"
#include "platform/fs/temp_drive.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using dualserv::fs::testing::TempDrive;

// Digest of Content through the one-shot API, to compare the block-wise reader with.
std::string ReferenceDigest(const std::string& content) {
    TMd5Digest digest{};
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_md5(), nullptr);
    return Md5DigestText(digest);
}

std::string Pattern(std::size_t size) {
    std::string content(size, '\0');
    // Bits 3 to 10 of the product become the byte: i = 1 gives 989, stored as 0xDD. The pattern
    // repeats every 2048 bytes, but a lost block still alters the digest, because MD5 takes in the
    // length.
    for (std::size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 7919) >> 3);
    return content;
}

TEST(Md5Digest, KnownDigestsInUpperCase) {
    TempDrive drive;
    drive.Write("TEMP/empty", "");
    drive.Write("TEMP/abc", "abc");
    EXPECT_EQ(ComputeFileMd5(drive.Files(), "C:\\TEMP\\empty"), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(ComputeFileMd5(drive.Files(), "C:\\TEMP\\abc"), "900150983CD24FB0D6963F7D28E17F72");
}

// Sizes around the block boundary, where a reader that drops or repeats a block goes wrong.
TEST(Md5Digest, EveryByteAroundBlockBoundaries) {
    TempDrive drive;
    for (const std::size_t size : {std::size_t{1}, Md5BlockSize - 1, Md5BlockSize, Md5BlockSize + 1,
                                   3 * Md5BlockSize + 17}) {
        SCOPED_TRACE(size);
        const std::string content = Pattern(size);
        drive.Write("TEMP/f", content);
        EXPECT_EQ(ComputeFileMd5(drive.Files(), "C:\\TEMP\\f"), ReferenceDigest(content));
    }
}

TEST(Md5Digest, StopsAfterAWholeBlockWithEmptyText) {
    TempDrive drive;
    drive.Write("TEMP/f", Pattern(4 * Md5BlockSize));
    int asked = 0;
    // The callback says false, then true. A stopped run yields empty text, not the digest of a
    // part, and asked staying at 2 shows that it is not called again after true.
    EXPECT_EQ(ComputeFileMd5(drive.Files(), "C:\\TEMP\\f", [&] { return ++asked == 2; }), "");
    EXPECT_EQ(asked, 2);
}

TEST(Md5Digest, MissingFilesAndDirectoriesRaise) {
    TempDrive drive;
    drive.Write("TEMP/sub/f", "x");
    EXPECT_THROW(ComputeFileMd5(drive.Files(), "C:\\TEMP\\none"), dualserv::fs::FsError);
    EXPECT_THROW(ComputeFileMd5(drive.Files(), "C:\\TEMP\\sub"), dualserv::fs::FsError);
}

TEST(Md5Digest, ContextDigestsPiecesAsOne) {
    const std::string content = Pattern(5000);
    TMd5Context context = StartMd5();
    // 1234 is 19 MD5 blocks of 64 bytes plus 18 bytes, so the context must carry those 18 over
    // into the second call.
    UpdateMd5(*context, content.data(), 1234);
    UpdateMd5(*context, content.data() + 1234, content.size() - 1234);
    EXPECT_EQ(Md5DigestText(FinishMd5(*context)), ReferenceDigest(content));
    EXPECT_EQ(UpperCaseDigest("d41d8cd98f00b204e9800998ecf8427e"),
              "D41D8CD98F00B204E9800998ECF8427E");
}

} // namespace

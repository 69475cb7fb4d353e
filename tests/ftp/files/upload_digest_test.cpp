/*
 * Uploads files over a passive data connection and checks which digest the engine reports and
 * when. Digest events and final replies go into the one Events list, so a single comparison of its
 * snapshot proves both the values and their order. A new file must yield the MD5 of its bytes,
 * while a resumed or appended one must yield an empty digest.
 */
#include "files_fixture.h"
#include "ftp/data/transfer_fixture.h"

#include <openssl/evp.h>

namespace ftptest {
namespace {

// Computes the expected value independently of the engine, as upper-case hexadecimal with the high
// half of each byte first: a byte of 0x3C becomes "3C".
std::string ReferenceDigest(const std::string& Content) {
    unsigned char Digest[EVP_MAX_MD_SIZE];
    unsigned int Length = 0;
    EVP_Digest(Content.data(), Content.size(), Digest, &Length, EVP_md5(), nullptr);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Text;
    for (unsigned int I = 0; I < Length; ++I)
        Text += {Hex[Digest[I] >> 4], Hex[Digest[I] & 15]};
    return Text;
}

class UploadDigest : public FilesEngineTest {
protected:
    void SetUp() override {
        FilesEngineTest::SetUp();
        Server->Options.insert(ftpsCalcMD5OnTheFly);
        RecordDigests();
        Server->OnAnswerToClient = [this](TFtpServer&, TFtpCtrlSocket&, TFtpString& Answer) {
            // Only replies that end a transfer are recorded. Others, such as the 150 and 350 these
            // tests also receive, would add entries the expected lists do not hold.
            if (Answer.starts_with("226") || Answer.starts_with("426"))
                Events.Add(Answer);
        };
    }
};

TEST_F(UploadDigest, NewFileIsDigestedBeforeTheFinalReply) {
    StartEngine();
    auto Client = LoggedIn();
    const std::string Bytes = RandomBytes(300'001);
    auto Reply = Client->Command("PASV");
    DataConnection Data(PasvPort(Reply));
    EXPECT_EQ(Client->Command("STOR new.bin"), "150 Opening data connection for new.bin.");
    Data.SendAll(Bytes);
    Data.Close();
    EXPECT_EQ(Client->ReadReply(), "226 File received ok");
    EXPECT_EQ(Events.Snapshot(), (std::vector<std::string>{
                                     "C:\\TEMP\\new.bin " + ReferenceDigest(Bytes),
                                     "226 File received ok",
                                 }));
}

TEST_F(UploadDigest, ResumeAndAppendVoidTheDigestAndComputeNone) {
    // The file must exist beforehand, so that REST 100 resumes inside its 300 bytes and APPE has
    // something to extend.
    Drive.Write("TEMP/old.bin", std::string(300, 'o'));
    StartEngine();
    auto Client = LoggedIn();
    for (const char* Start : {"REST 100", "APPE"}) {
        SCOPED_TRACE(Start);
        auto Reply = Client->Command("PASV");
        DataConnection Data(PasvPort(Reply));
        if (std::string(Start) == "REST 100") {
            EXPECT_EQ(Client->Command(Start).substr(0, 4), "350 ");
            EXPECT_EQ(Client->Command("STOR old.bin").substr(0, 4), "150 ");
        } else {
            EXPECT_EQ(Client->Command("APPE old.bin").substr(0, 4), "150 ");
        }
        Data.SendAll("fifty bytes of data to write into the middle.....");
        Data.Close();
        EXPECT_EQ(Client->ReadReply(), "226 File received ok");
    }
    // Nothing follows the blank after the path: the digest event still comes before each 226, but
    // with an empty digest.
    EXPECT_EQ(Events.Snapshot(), (std::vector<std::string>{
                                     "C:\\TEMP\\old.bin ",
                                     "226 File received ok",
                                     "C:\\TEMP\\old.bin ",
                                     "226 File received ok",
                                 }));
}

} // namespace
} // namespace ftptest

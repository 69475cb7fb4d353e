// The transfer record on its own: its transitions and the one completion reply they lead to.
#include "ftp/data/transfer.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One row of the outcome table. CloseError is the errno the data connection closed with, 0 for an
// orderly close, and an empty Reply means that the client must be sent nothing.
struct FinalReplyCase {
    const char* Name;
    TFtpCommandKind Kind;
    std::function<void(TTransfer&)> Steps; // after Begin and the connection coming up
    int CloseError;
    std::optional<TFtpString> Reply;
};

class FinalReply : public ::testing::TestWithParam<FinalReplyCase> {};

// Brings a fresh record straight to the transferring phase, applies the row's steps and asks for
// the completion reply. The file name is handed over in every row but shows up only in the STOU
// reply.
TEST_P(FinalReply, FollowsThePhaseNotAnotherReply) {
    TTransfer Transfer;
    Transfer.Begin(GetParam().Kind);
    Transfer.ConnectionUp();
    GetParam().Steps(Transfer);
    EXPECT_EQ(Transfer.FinalReply(GetParam().CloseError, "FTP1.txt"), GetParam().Reply);
}

// Leaves the record in its transferring phase, so the close error alone decides: an upload closed
// with 0 is complete, while ECONNRESET makes it a failure.
const auto Nothing = [](TTransfer&) {};
const auto ReachEnd = [](TTransfer& Transfer) { Transfer.ReachEnd(); };
// The reason text is wrapped by direction: a download answers "501 Cannot RETR." followed by it,
// an upload answers 426 with the text and a closing period.
const auto SendError = [](TTransfer& Transfer) { Transfer.Abort("Send Error - Broken pipe"); };
const auto AbortByClient = [](TTransfer& Transfer) { Transfer.AbortByClient(); };
// Unlike Abort, an interruption gives the same 426 reply for downloads and uploads.
const auto DataTimeout = [](TTransfer& Transfer) {
    Transfer.Interrupt("data connection timed out (300 seconds)");
};
// Runs after ConnectionUp like the other steps, yet the reply is the 425 of a connection that
// never came: the recorded outcome counts, not the earlier phase.
const auto NoConnection = [](TTransfer& Transfer) {
    Transfer.MissConnection("no connection within 30 seconds");
};

// Rows differ in three inputs: the command kind, the steps and the close error. The number #104 in
// the expected texts is the Linux value of ECONNRESET, so these rows are tied to that platform.
// The last argument names each test after its row, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, FinalReply,
    ::testing::Values(
        FinalReplyCase{"DownloadSent", ckRetr, ReachEnd, 0, "226 File sent ok"},
        FinalReplyCase{"ListingSent", ckMlsd, ReachEnd, 0, "226 File sent ok"},
        FinalReplyCase{"DownloadFailed", ckRetr, SendError, 0,
                       "501 Cannot RETR. Send Error - Broken pipe"},
        FinalReplyCase{"DownloadAborted", ckRetr, AbortByClient, 0,
                       "426 Connection closed; ABORT requested by client."},
        FinalReplyCase{"ListingAborted", ckNlst, AbortByClient, 0,
                       "426 Connection closed; ABORT requested by client."},
        FinalReplyCase{"DownloadTimedOut", ckRetr, DataTimeout, 0,
                       "426 Connection closed; data connection timed out (300 seconds)."},
        FinalReplyCase{"UploadTimedOut", ckStor, DataTimeout, 0,
                       "426 Connection closed; data connection timed out (300 seconds)."},
        FinalReplyCase{"DownloadWithoutConnection", ckRetr, NoConnection, 0,
                       "425 Can't open data connection; no connection within 30 seconds."},
        FinalReplyCase{"UploadWithoutConnection", ckAppe, NoConnection, 0,
                       "425 Can't open data connection; no connection within 30 seconds."},
        FinalReplyCase{"UploadFailed", ckStor, SendError, 0,
                       "426 Connection closed; Send Error - Broken pipe."},
        FinalReplyCase{"DownloadReset", ckRetr, Nothing, ECONNRESET,
                       "501 Cannot RETR. Error - Connection reset by peer (#104)"},
        FinalReplyCase{"UploadReceived", ckStor, Nothing, 0, "226 File received ok"},
        FinalReplyCase{"AppendReceived", ckAppe, Nothing, 0, "226 File received ok"},
        FinalReplyCase{"UniqueUpload", ckStou, Nothing, 0, "250 'FTP1.txt': file created."},
        FinalReplyCase{"UploadAborted", ckStou, AbortByClient, 0,
                       "426 Connection closed; ABORT requested by client."},
        FinalReplyCase{
            "UploadReset", ckStor, Nothing, ECONNRESET,
            "426 Connection closed; transfer aborted. Error Connection reset by peer (#104)"},
        FinalReplyCase{"Abandoned", ckRetr, [](TTransfer& T) { T.Abandon(ckStor); }, 0,
                       std::nullopt},
        FinalReplyCase{"AbandonedStaysSilentWhenAborted", ckRetr,
                       [](TTransfer& T) {
                           // Neither a later Abort nor a close error may bring a reply back once
                           // the transfer is abandoned.
                           T.Abandon(ckList);
                           T.Abort("Send Error");
                       },
                       ECONNRESET, std::nullopt}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TransferRecord, WalksItsPhasesAndStartsOverAfterAnAbandonedOne) {
    TTransfer Transfer;
    EXPECT_FALSE(Transfer.Running());
    // Abandoning an idle record marks it aborted and takes the direction from the given command
    // kind, but does not make it count as running.
    Transfer.Abandon(ckStor);
    EXPECT_FALSE(Transfer.Running()); // a new command may start over it
    EXPECT_TRUE(Transfer.Aborted());
    EXPECT_EQ(Transfer.Direction(), TTransferDirection::tdUpload);

    // Begin must clear what the abandoned transfer left behind: the error text is back to
    // "Transfer Ok" and the direction changes from upload to listing.
    Transfer.Begin(ckList);
    EXPECT_EQ(Transfer.Phase(), TTransferPhase::tpPreparing);
    EXPECT_EQ(Transfer.Error(), "Transfer Ok");
    EXPECT_EQ(Transfer.Direction(), TTransferDirection::tdListing);
    EXPECT_TRUE(Transfer.Running());
    Transfer.AwaitClient();
    EXPECT_EQ(Transfer.Phase(), TTransferPhase::tpWaitingForClient);
    EXPECT_FALSE(Transfer.ReachEnd()); // nothing to end before the connection is up
    Transfer.ConnectionUp();
    EXPECT_EQ(Transfer.Phase(), TTransferPhase::tpTransferring);
    // ReachEnd returns true just for the call that moves the record from transferring to ending,
    // so a caller can use the result to post the shutdown a single time.
    EXPECT_TRUE(Transfer.ReachEnd());
    EXPECT_FALSE(Transfer.ReachEnd()); // the shutdown is posted once
    EXPECT_EQ(Transfer.Phase(), TTransferPhase::tpEnding);
    // Gives Finish some memory to release. The check below looks at the capacity and not the size,
    // because a mere clear() would empty the buffer and still keep its allocation.
    Transfer.Buffer.resize(64);
    Transfer.Finish();
    EXPECT_EQ(Transfer.Phase(), TTransferPhase::tpIdle);
    EXPECT_EQ(Transfer.Buffer.capacity(), 0u);
    EXPECT_FALSE(Transfer.Running());
}

} // namespace

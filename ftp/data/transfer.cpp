/*
 * Keeps the phase of one transfer and works out the reply it ends with. The forward steps after
 * Begin test the phase they leave, so a late connection or end of stream cannot revive an aborted
 * or abandoned transfer. Abort and its variants only record the reason and the kind of failure;
 * FinalReply turns these into text once the data connection has closed. It has to run before
 * Finish, which puts the phase back to idle.
 */
#include "ftp/data/transfer.h"

#include "ftp/control/ftp_text.h"
#include "ftp/data/data_replies.h"
#include "platform/net/socket_error.h"

TTransferDirection DirectionOf(TFtpCommandKind Kind) {
    switch (Kind) {
    case ckRetr:
        return TTransferDirection::tdDownload;
    case ckStor:
    case ckAppe:
    case ckStou:
        return TTransferDirection::tdUpload;
    case ckList:
    case ckNlst:
    case ckMlsd:
        return TTransferDirection::tdListing;
    default:
        return TTransferDirection::tdNone;
    }
}

// An aborted transfer still counts as running until Finish, because its close still owes the
// client a reply; an abandoned one owes none.
bool TTransfer::Running() const {
    return FPhase != TTransferPhase::tpIdle && FPhase != TTransferPhase::tpAbandoned;
}

bool TTransfer::Aborted() const {
    return FPhase == TTransferPhase::tpAborted || FPhase == TTransferPhase::tpAbandoned;
}

void TTransfer::Begin(TFtpCommandKind Command) {
    FPhase = TTransferPhase::tpPreparing;
    // An earlier transfer may have left arInterrupted or arNoConnection here, which would give a
    // plain failure the wrong reply.
    FAbortReply = TAbortReply::arFailure;
    FKind = Command;
    FError = MsgTransferOk;
    TransferredBytes = 0;
}

void TTransfer::AwaitClient() {
    if (FPhase == TTransferPhase::tpPreparing)
        FPhase = TTransferPhase::tpWaitingForClient;
}

void TTransfer::StartConnecting() {
    if (FPhase == TTransferPhase::tpPreparing)
        FPhase = TTransferPhase::tpConnecting;
}

void TTransfer::ConnectionUp() {
    Connected = true;
    FConnectedSince = std::chrono::steady_clock::now();
    // Preparing counts too: a connection may come up before AwaitClient or StartConnecting is
    // called, and both then leave the phase alone.
    if (FPhase == TTransferPhase::tpPreparing || FPhase == TTransferPhase::tpWaitingForClient ||
        FPhase == TTransferPhase::tpConnecting)
        FPhase = TTransferPhase::tpTransferring;
}

bool TTransfer::ReachEnd() {
    if (FPhase != TTransferPhase::tpTransferring)
        return false;
    FPhase = TTransferPhase::tpEnding;
    return true;
}

void TTransfer::Abort(const TFtpString& Reason) {
    if (FPhase == TTransferPhase::tpAbandoned)
        return; // nobody waits for a reply
    // A second abort replaces the reason but not FAbortReply, so an interrupted transfer keeps its
    // kind of reply.
    FPhase = TTransferPhase::tpAborted;
    FError = Reason;
}

void TTransfer::Interrupt(const TFtpString& Reason) {
    Abort(Reason);
    // Abort leaves an abandoned transfer as it is, hence the test before the kind is set.
    if (FPhase == TTransferPhase::tpAborted)
        FAbortReply = TAbortReply::arInterrupted;
}

void TTransfer::AbortByClient() {
    Interrupt(MsgAbortRequested);
}

void TTransfer::MissConnection(const TFtpString& Reason) {
    Abort(Reason);
    if (FPhase == TTransferPhase::tpAborted)
        FAbortReply = TAbortReply::arNoConnection;
}

void TTransfer::Abandon(TFtpCommandKind Command) {
    FPhase = TTransferPhase::tpAbandoned;
    FKind = Command;
    FError.clear();
}

void TTransfer::Finish() {
    FPhase = TTransferPhase::tpIdle;
    FEndedAt = std::chrono::steady_clock::now();
    Stream.Release();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity for the
    // rest of the session.
    std::vector<char>().swap(Buffer);
}

std::optional<TFtpString> TTransfer::FinalReply(int CloseError, const TFtpString& FileName) const {
    if (FPhase == TTransferPhase::tpAbandoned)
        return std::nullopt;
    const bool Aborted = FPhase == TTransferPhase::tpAborted;
    // Comes before the split by direction, since a connection that never came is answered alike
    // for uploads and downloads.
    if (Aborted && FAbortReply == TAbortReply::arNoConnection)
        return FormatReply(ReplyNoDataConnection, {FError});
    if (Direction() == TTransferDirection::tdUpload) {
        if (Aborted)
            return FormatReply(ReplyTransferAborted, {FError});
        // Reached only without an abort: the recorded reason takes precedence over the socket's
        // close error.
        if (CloseError != 0)
            return FormatReply(ReplyUploadClosedWithError, {SocketErrorDesc(CloseError)});
        if (FKind == ckStou)
            return FormatReply(ReplyUniqueFileCreated, {FileName});
        return TFtpString(ReplyFileReceived);
    }
    // Downloads and listings tell an interruption from other failures, while the upload branch
    // above gives one reply for both.
    if (Aborted && FAbortReply == TAbortReply::arInterrupted)
        return FormatReply(ReplyTransferAborted, {FError});
    if (Aborted)
        return FormatReply(ReplyRetrFailed, {FError});
    if (CloseError != 0)
        return FormatReply(ReplyRetrFailed, {MsgClosedWithError + SocketErrorDesc(CloseError)});
    return TFtpString(ReplyFileSent);
}

#pragma once

// The one record of a session's data transfer: where it stands, what started it, its stream,
// its error and the reply it ends with. The engine moves it only through the transitions below.
//
//   Idle -> Preparing -> WaitingForClient (passive) | Connecting (active) -> Transferring
//        -> Ending (a download's last byte handed over) -> Idle at the data connection's close
//   Aborted: from any running phase; the close then brings the failure reply with Error.
//   Abandoned: a transfer command refused in passive mode; the client's data connection is
//   closed without a reply, at once or on arrival, and the record is Idle again. A new
//   transfer command may start over it, and a new PASV ends it.

#include "ftp/control/ftp_types.h"
#include "ftp/data/data_stream.h"

#include <cstdint>
#include <optional>
#include <vector>

enum class TTransferPhase {
    tpIdle,
    tpPreparing,
    tpWaitingForClient,
    tpConnecting,
    tpTransferring,
    tpEnding,
    tpAborted,
    tpAbandoned,
};

enum class TTransferDirection { tdNone, tdDownload, tdUpload, tdListing };

// What a command kind moves: RETR downloads, STOR/APPE/STOU upload, LIST/NLST/MLSD list.
TTransferDirection DirectionOf(TFtpCommandKind Kind);

class TTransfer {
public:
    TTransferPhase Phase() const { return FPhase; }
    // The command that started the transfer (ckPort while none has).
    TFtpCommandKind Kind() const { return FKind; }
    TTransferDirection Direction() const { return DirectionOf(FKind); }
    // A command started it and its data connection has not closed yet.
    bool Running() const;
    bool Aborted() const;
    // "Transfer Ok" from Begin on; the failure's reason once aborted.
    const TFtpString& Error() const { return FError; }

    TDataStreamHolder Stream;
    // The block buffer of the data path, allocated per transfer.
    std::vector<char> Buffer;
    std::int64_t TransferredBytes = 0;
    // The data connection is up.
    bool Connected = false;
    // PASV was accepted; the next transfer uses the passive connection.
    bool Passive = false;
    // The client has connected to the passive listener.
    bool PassiveConnected = false;
    // The port of the passive range that this session holds; 0 for none.
    std::int32_t PasvRangePort = 0;
    // After EPSV ALL: only EPSV may set up a data connection for the rest of the session.
    bool ExtendedPassiveOnly = false;

    // Transitions. Begin starts from Idle or over an abandoned transfer.
    void Begin(TFtpCommandKind Command);
    void AwaitClient();
    void StartConnecting();
    void ConnectionUp();
    // The download's stream is exhausted; true the first time, when its shutdown is to be posted.
    bool ReachEnd();
    void Abort(const TFtpString& Reason);
    // ABOR: the close then brings a 426 reply whatever the direction.
    void AbortByClient();
    void Abandon(TFtpCommandKind Command);
    // Back to Idle, buffer and stream released: the data connection has closed, or the
    // transfer could not start.
    void Finish();

    // The completion reply once the data connection has closed with CloseError (0: orderly),
    // nothing for an abandoned transfer. FileName names a unique upload (STOU).
    std::optional<TFtpString> FinalReply(int CloseError, const TFtpString& FileName) const;

private:
    TTransferPhase FPhase = TTransferPhase::tpIdle;
    TFtpCommandKind FKind = ckPort;
    TFtpString FError;
    bool FByClient = false;
};

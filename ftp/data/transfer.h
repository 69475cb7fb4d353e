#pragma once

// The one record of a session's data transfer: where it stands, what started it, its stream,
// its error and the reply it ends with. The engine moves it only through the transitions below.
//
//   Idle -> Preparing -> WaitingForClient (passive) | Connecting (active) -> Transferring
//        -> Ending (a download's last byte handed over) -> Idle at the data connection's close
//   Aborted: from any running phase; the close then brings the failure reply with Error.
//   Whatever the direction, an interrupted transfer (ABOR, the data timeout) ends with a 426
//   reply, a missed one (no passive connection in time) with a 425 reply.
//   Abandoned: a transfer command refused in passive mode; the client's data connection is
//   closed without a reply, at once or on arrival, and the record is Idle again. A new
//   transfer command may start over it, and a new PASV ends it.

#include "ftp/control/ftp_types.h"
#include "ftp/data/data_stream.h"

#include <chrono>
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
    // When the data connection of the running transfer came up, and when the last one ended.
    std::chrono::steady_clock::time_point ConnectedSince() const { return FConnectedSince; }
    std::chrono::steady_clock::time_point EndedAt() const { return FEndedAt; }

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
    // When the passive listener started to wait for the client.
    std::chrono::steady_clock::time_point PassiveSince{};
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
    // ABOR, or no byte moved for the data timeout: the close then brings a 426 reply whatever
    // the direction.
    void Interrupt(const TFtpString& Reason);
    void AbortByClient();
    // The client did not connect to the passive port in time: the close brings a 425 reply.
    void MissConnection(const TFtpString& Reason);
    void Abandon(TFtpCommandKind Command);
    // Back to Idle, buffer and stream released: the data connection has closed, or the
    // transfer could not start.
    void Finish();

    // The completion reply once the data connection has closed with CloseError (0: orderly),
    // nothing for an abandoned transfer. FileName names a unique upload (STOU).
    std::optional<TFtpString> FinalReply(int CloseError, const TFtpString& FileName) const;

private:
    enum class TAbortReply { arFailure, arInterrupted, arNoConnection };

    TTransferPhase FPhase = TTransferPhase::tpIdle;
    TFtpCommandKind FKind = ckPort;
    TFtpString FError;
    TAbortReply FAbortReply = TAbortReply::arFailure;
    std::chrono::steady_clock::time_point FConnectedSince{};
    std::chrono::steady_clock::time_point FEndedAt{};
};

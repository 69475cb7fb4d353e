// The send path of downloads and listings: the data connection comes up, the stream goes out
// one chunk at a time as the socket drains, the sending side is shut down at its end, and the
// close brings the one completion reply.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/data/data_errors.h"
#include "ftp/data/data_limits.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/data_stream.h"
#include "ftp/data/file_stream.h"
#include "platform/net/socket_error.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <utility>

namespace {

struct TFilePiece {
    std::int64_t Offset = 0;
    std::int64_t Count = 0;
};

// The next piece of the file from its position, which moves past it as if it had been read.
TFilePiece TakeFilePiece(dualserv::fs::FileHandle& File) {
    TFilePiece Piece;
    Piece.Offset = ::lseek(File.Fd(), 0, SEEK_CUR);
    if (Piece.Offset < 0)
        throw dualserv::fs::ErrorFromErrno(errno, "Cannot read file position");
    Piece.Count = std::clamp<std::int64_t>(File.Size() - Piece.Offset, 0, SendFilePieceSize);
    File.SeekTo(Piece.Offset + Piece.Count);
    return Piece;
}

} // namespace

void TFtpServer::ClientRetrSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    auto& Transfer = Client.FTransfer;
    if (Error == 0) {
        Transfer.ConnectionUp();
        ScheduleSessionTimer(Client); // the data timeout runs from now
    }
    if (Transfer.Aborted())
        return;
    if (Error == 0 && SecureDataConnection(Client, Data, &TFtpServer::ClientRetrSessionConnected))
        return; // goes on once the data connection is protected
    try {
        TriggerRetrSessionConnected(Client, Data, static_cast<std::uint16_t>(Error));
        if (Error != 0)
            throw EFtpTransferError(MsgConnectError + SocketErrorDesc(Error) + " - " +
                                    Client.DataAddr + ":" + Client.DataPort);
        // A listing or a stream of the application is sent as it is, from where it stands.
        if (Transfer.Stream.Get() == nullptr && !Client.FilePath.empty()) {
            auto& Files = *this->Files();
            if (!InSecurityContext(Client, [&] { return Files.FileExists(Client.FilePath); })) {
                AbortTransfer(Client, MsgFileNotFound +
                                          ("\"" + DisplayPath(Client, Client.FilePath) + "\""));
                return;
            }
            std::int64_t Reached = InSecurityContext(Client, [&] {
                auto File = std::make_unique<TFileStream>(
                    Files.OpenForRead(Client.FilePath, dualserv::fs::ShareMode::DenyNone));
                auto& Handle = File->Handle();
                Transfer.Stream.Take(std::move(File));
                return Handle.SeekTo(Client.RestartOffset);
            });
            if (Reached != Client.RestartOffset) {
                AbortTransfer(Client, MsgResumeFailed);
                return;
            }
        }
        Transfer.TransferredBytes = 0;
        SendNextDataChunk(Client, Data);
    } catch (const std::exception& Failure) {
        AbortTransfer(Client, Failure.what());
    }
}

void TFtpServer::SendNextDataChunk(TFtpCtrlSocket& Client, TAsyncSocket& Data) {
    auto& Transfer = Client.FTransfer;
    std::iostream* Stream = Transfer.Stream.Get();
    try {
        std::int64_t Count = 0;
        auto* File = dynamic_cast<TFileStream*>(Stream);
        if (File != nullptr && !OnRetrDataSent) {
            // Nobody watches the chunks: the file goes out in large pieces, without a copy.
            auto Piece = InSecurityContext(Client, [&] { return TakeFilePiece(File->Handle()); });
            Count = Piece.Count;
            if (Count > 0)
                Data.SendFile(File->Handle().Fd(), Piece.Offset, Count);
        } else if (Stream != nullptr) {
            auto& Buffer = Transfer.Buffer;
            if (Buffer.empty())
                Buffer.resize(OnRetrDataSent ? static_cast<std::size_t>(Client.RcvSize())
                                             : BulkBlockSize);
            Count = InSecurityContext(Client, [&] {
                Stream->read(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
                return static_cast<std::int64_t>(Stream->gcount());
            });
            if (Count > 0)
                Data.Send(Buffer.data(), static_cast<std::size_t>(Count));
        }
        if (Count <= 0) {
            if (Transfer.ReachEnd())
                PostClientNotice(Client, &TFtpServer::CloseDataNotice);
            return;
        }
        Transfer.TransferredBytes += Count;
    } catch (const std::exception& Failure) {
        AbortTransfer(Client, Failure.what());
    }
}

void TFtpServer::ClientRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    if (Client.FTransfer.Aborted())
        return;
    try {
        TriggerRetrDataSent(Client, Data, static_cast<std::uint16_t>(Error));
        if (Error != 0)
            throw EFtpTransferError(MsgSendError + SocketErrorDesc(Error));
        SendNextDataChunk(Client, Data);
    } catch (const std::exception& Failure) {
        // The reply comes from the close, so that the transfer gets exactly one.
        AbortTransfer(Client, Failure.what());
    }
}

void TFtpServer::ClientRetrSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    EndDataConnection(Client);
    Client.FTransfer.Stream.Release();
    if (const auto Reply = Client.FTransfer.FinalReply(Error, Client.FileName)) {
        SendAnswer(Client, *Reply);
        TriggerRetrSessionClosed(Client, Data, static_cast<std::uint16_t>(Error));
    }
    Client.FTransfer.Finish();
    ScheduleSessionTimer(Client); // the idle time runs again
}

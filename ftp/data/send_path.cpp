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
    Client.DataSessionActive = Error == 0;
    if (Client.TransferAborted)
        return;
    try {
        TriggerRetrSessionConnected(Client, Data, static_cast<std::uint16_t>(Error));
        if (Error != 0)
            throw EFtpTransferError(MsgConnectError + SocketErrorDesc(Error) + " - " +
                                    Client.DataAddr + ":" + Client.DataPort);
        // A listing or a stream of the application is sent as it is, from where it stands.
        if (!Client.OwnsDataStream && !Client.FilePath.empty() && Client.DataStream == nullptr) {
            auto& Files = *this->Files();
            if (!InSecurityContext(Client, [&] { return Files.FileExists(Client.FilePath); })) {
                AbortTransfer(Client, MsgFileNotFound +
                                          ("\"" + DisplayPath(Client, Client.FilePath) + "\""));
                return;
            }
            std::int64_t Reached = InSecurityContext(Client, [&] {
                auto File = std::make_unique<TFileStream>(
                    Files.OpenForRead(Client.FilePath, dualserv::fs::ShareMode::DenyNone));
                Client.DataStream = File.get();
                Client.OwnsDataStream = true;
                return File.release()->Handle().SeekTo(Client.RestartOffset);
            });
            if (Reached != Client.RestartOffset) {
                AbortTransfer(Client, MsgResumeFailed);
                return;
            }
        }
        Client.TransferredBytes = 0;
        SendNextDataChunk(Client, Data);
    } catch (const std::exception& Failure) {
        AbortTransfer(Client, Failure.what());
    }
}

void TFtpServer::SendNextDataChunk(TFtpCtrlSocket& Client, TAsyncSocket& Data) {
    try {
        std::int64_t Count = 0;
        auto* File = dynamic_cast<TFileStream*>(Client.DataStream);
        if (File != nullptr && !OnRetrDataSent) {
            // Nobody watches the chunks: the file goes out in large pieces, without a copy.
            auto Piece = InSecurityContext(Client, [&] { return TakeFilePiece(File->Handle()); });
            Count = Piece.Count;
            if (Count > 0)
                Data.SendFile(File->Handle().Fd(), Piece.Offset, Count);
        } else if (Client.DataStream != nullptr) {
            if (Client.DataBuf.empty())
                Client.DataBuf.resize(OnRetrDataSent ? static_cast<std::size_t>(Client.RcvSize())
                                                     : BulkBlockSize);
            Count = InSecurityContext(Client, [&] {
                Client.DataStream->read(Client.DataBuf.data(),
                                        static_cast<std::streamsize>(Client.DataBuf.size()));
                return static_cast<std::int64_t>(Client.DataStream->gcount());
            });
            if (Count > 0)
                Data.Send(Client.DataBuf.data(), static_cast<std::size_t>(Count));
        }
        if (Count <= 0) {
            if (!Client.DataEndPosted) {
                Client.DataEndPosted = true;
                PostClientNotice(Client, &TFtpServer::CloseDataNotice);
            }
            return;
        }
        Client.TransferredBytes += Count;
    } catch (const std::exception& Failure) {
        AbortTransfer(Client, Failure.what());
    }
}

void TFtpServer::ClientRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    if (Client.TransferAborted)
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
    ReleaseOwnedDataStream(Client);
    if (Client.TransferAborted && Client.TransferError.empty())
        return; // abandoned by the passive-mode epilogue: silent
    if (Client.TransferAborted)
        SendAnswer(Client, FormatReply(ReplyRetrFailed, {Client.TransferError}));
    else if (Error != 0)
        SendAnswer(Client,
                   FormatReply(ReplyRetrFailed, {MsgClosedWithError + SocketErrorDesc(Error)}));
    else
        SendAnswer(Client, ReplyFileSent);
    TriggerRetrSessionClosed(Client, Data, static_cast<std::uint16_t>(Error));
}

// The receive path of uploads: the data connection comes up, each block is offered to the
// application and written, the file is opened on the first block, and the client's close ends
// the file and brings the one completion reply.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_errors.h"
#include "ftp/data/data_limits.h"
#include "ftp/data/data_replies.h"
#include "ftp/data/data_stream.h"
#include "ftp/data/file_stream.h"
#include "ftp/files/file_size.h"
#include "platform/net/socket_error.h"

#include <memory>

namespace {

constexpr char MsgShortWrite[] = "Cannot write to the data stream";

} // namespace

void TFtpServer::ClientStorSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    auto& Transfer = Client.FTransfer;
    if (Error == 0) {
        Transfer.ConnectionUp();
        ScheduleSessionTimer(Client); // the data timeout runs from now
    }
    Transfer.TransferredBytes = 0;
    if (Transfer.Aborted())
        return;
    if (Error == 0 && SecureDataConnection(Client, Data, &TFtpServer::ClientStorSessionConnected))
        return; // goes on once the data connection is protected
    try {
        TriggerStorSessionConnected(Client, Data, static_cast<std::uint16_t>(Error));
        if (Error != 0)
            throw EFtpTransferError(MsgConnectError + SocketErrorDesc(Error) + " - " +
                                    Client.DataAddr + ":" + Client.DataPort);
    } catch (const std::exception& Failure) {
        AbortTransfer(Client, Failure.what()); // the reply comes from the close
    }
}

void TFtpServer::ClientStorDataAvailable(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    auto& Transfer = Client.FTransfer;
    bool Bulk = !OnStorDataAvailable;
    auto& Buffer = Transfer.Buffer;
    if (Buffer.empty())
        Buffer.resize(Bulk ? BulkBlockSize : static_cast<std::size_t>(Client.RcvSize()));
    auto StoreBlock = [&](const char* Block, int Count) {
        try {
            TriggerStorDataAvailable(Client, Data, Block, Count, static_cast<std::uint16_t>(Error));
            if (Transfer.Stream.Get() == nullptr && !Client.FilePath.empty())
                OpenUploadFile(Client);
            std::iostream* Sink = Transfer.Stream.Get();
            if (Sink == nullptr)
                return; // offered to the application only
            Transfer.TransferredBytes += Count;
            InSecurityContext(Client, [&] {
                if (!Sink->write(Block, Count))
                    throw EFtpTransferError(MsgShortWrite);
            });
            FeedUploadDigest(Client, Block, static_cast<std::size_t>(Count));
        } catch (const std::exception& Failure) {
            AbortTransfer(Client, Failure.what());
        }
    };
    auto* File = dynamic_cast<TFileStream*>(Transfer.Stream.Get());
    // Under TLS the kernel holds records, not the file's bytes: no splice.
    if (Bulk && File != nullptr && !Client.Md5OnTheFly && !Transfer.Aborted() &&
        !Data.TlsActive()) {
        SpliceBlocks(Client, Data, *File);
        return;
    }
    // In bulk a full block means more is waiting: it is taken now, not after another wake-up.
    for (std::size_t Blocks = Bulk ? BulkBlocksPerEvent : 1; Blocks > 0; --Blocks) {
        int Count = Data.Receive(Buffer.data(), Buffer.size());
        if (Count <= 0 || Transfer.Aborted())
            return; // an aborted transfer's bytes are read and dropped
        StoreBlock(Buffer.data(), Count);
        if (static_cast<std::size_t>(Count) < Buffer.size())
            return;
    }
}

void TFtpServer::OpenUploadFile(TFtpCtrlSocket& Client) {
    using dualserv::fs::ShareMode;
    using dualserv::fs::WriteMode;
    auto& Files = *this->Files();
    std::int64_t Size =
        InSecurityContext(Client, [&] { return QueryFileSize(Files, Client.FilePath); });
    // SECURITY: a file that another session reads or writes is never emptied or overwritten
    // from its start; the sharing mode makes such an open fail instead.
    bool Resume = Size >= 0 && (Client.TransferKind() == ckAppe || Client.RestartOffset > 0);
    auto Mode = Resume ? WriteMode::OpenExisting : WriteMode::CreateOrTruncate;
    auto Share = Resume ? ShareMode::DenyWrite : ShareMode::Exclusive;
    if (!Resume)
        Size = 0;
    auto* File = InSecurityContext(Client, [&] {
        auto Opened =
            std::make_unique<TFileStream>(Files.OpenForWrite(Client.FilePath, Mode, Share));
        auto* Handle = &Opened->Handle();
        Client.FTransfer.Stream.Take(std::move(Opened));
        return Handle;
    });
    StartUploadDigest(Client, !Resume);
    if (Client.RestartOffset <= Size)
        Size = InSecurityContext(Client, [&] { return File->SeekTo(Client.RestartOffset); });
    if (Size != Client.RestartOffset)
        throw EFtpTransferError(MsgResumeFailed);
}

void TFtpServer::SpliceBlocks(TFtpCtrlSocket& Client, TAsyncSocket& Data, TFileStream& File) {
    try {
        for (std::size_t Pieces = SplicePiecesPerEvent; Pieces > 0; --Pieces) {
            int Count =
                InSecurityContext(Client, [&] { return File.ReceiveFrom(Data, SplicePieceSize); });
            if (Count <= 0)
                return; // the socket itself notices a close or a failure
            Client.FTransfer.TransferredBytes += Count;
        }
    } catch (const std::exception& Failure) {
        AbortTransfer(Client, Failure.what());
    }
}

void TFtpServer::OpenEmptyUpload(TFtpCtrlSocket& Client) {
    try {
        OpenUploadFile(Client);
    } catch (const std::exception& Failure) {
        Client.FTransfer.Abort(Failure.what());
    }
}

void TFtpServer::ClientStorSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data, int Error) {
    auto& Transfer = Client.FTransfer;
    // An upload without a byte still leaves the file it names, empty, as clients expect.
    if (!Transfer.Aborted() && Error == 0 && Transfer.Stream.Get() == nullptr &&
        !Client.FilePath.empty())
        OpenEmptyUpload(Client);
    EndDataConnection(Client);
    Transfer.Stream.Release();
    if (const auto Reply = Transfer.FinalReply(Error, Client.FileName)) {
        TriggerStorSessionClosed(Client, Data, static_cast<std::uint16_t>(Error));
        ReportUploadDigest(Client);
        // The reply follows the command that started the upload, whatever came in since.
        SendAnswer(Client, *Reply);
    }
    Transfer.Finish();
    ScheduleSessionTimer(Client); // the idle time runs again
}

// STOR, APPE and STOU.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/control/path_text.h"
#include "ftp/data/data_replies.h"
#include "ftp/files/file_size.h"

#include <algorithm>
#include <string>

namespace {

// A path without a separator comes back whole. An empty path stays empty, which CommandSTOU relies
// on to notice a failed creation.
TFtpString FileNamePart(const TFtpString& Path) {
    auto Slash = Path.find_last_of("\\/:");
    return Slash == TFtpString::npos ? Path : Path.substr(Slash + 1);
}

} // namespace

// Builds the path from Client.FileName, so callers set that first. The path rules are checked
// before the hook is called, and Path is filled in even when the answer is a refusal.
bool TFtpServer::ValidatePutPath(TFtpCtrlSocket& Client, TFtpString& Path) {
    Path = BuildFilePath(Client, Client.Directory(), Client.FileName);
    bool Allowed = IsPathAllowed(Client, Path, false);
    TriggerValidatePut(Client, Path, Allowed);
    return Allowed;
}

void TFtpServer::CommandSTOR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        Client.FileName = SlashesToBackslashes(Params);
        TFtpString Path;
        if (!ValidatePutPath(Client, Path)) {
            Answer = ReplyPermissionDenied;
        } else {
            // Stored only after validation: a refused STOR leaves the former FilePath in place,
            // though FileName has already changed.
            Client.FilePath = Path;
            StartTransfer(Client, ckStor);
            Answer = FormatReply(ReplyOpeningData, {Params});
        }
    } catch (const std::exception& Failure) {
        // Whatever the validation or the start of the transfer throws becomes the reply here,
        // instead of leaving the command handler.
        Answer = FormatReply(ReplyStorFailed, {Failure.what()});
    }
}

void TFtpServer::CommandAPPE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    try {
        Client.FileName = SlashesToBackslashes(Params);
        TFtpString Path;
        if (!ValidatePutPath(Client, Path)) {
            Answer = ReplyAppeRefused;
        } else {
            Client.FilePath = Path;
            auto Size = InSecurityContext(Client, [&] { return QueryFileSize(*Files(), Path); });
            // The upload continues at the present end of the file: 500 bytes give offset 500,
            // which the reply also reports. A negative size counts as 0.
            Client.RestartOffset = std::max<std::int64_t>(Size, 0);
            StartTransfer(Client, ckAppe);
            Answer = FormatReply(ReplyAppeOk, {Params, std::to_string(Client.RestartOffset)});
        }
    } catch (const std::exception&) {
        Answer = ReplyAppeFailed;
    }
}

// Takes the name the hook offers if no such file exists, otherwise creates an empty file with a
// generated name. Created stays empty in the first case and so records whether the file on disk
// was made here.
void TFtpServer::CommandSTOU(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    try {
        TFtpString Name;
        TriggerGetUniqueFileName(Client, Name);
        TFtpString Created;
        // The empty name is tested first, as it would otherwise be looked up as a path.
        if (Name.empty() || InSecurityContext(Client, [&] {
                return Files()->FileExists(BuildFilePath(Client, Client.Directory(), Name));
            })) {
            Created = InSecurityContext(
                Client, [&] { return CreateUniqueFile(Client.Directory(), UniqueFilePrefix, ""); });
            Name = FileNamePart(Created);
        }
        if (Name.empty()) {
            Answer = FormatReply(ReplyStouFailed, {MsgUniqueFileFailed});
        } else {
            // ValidatePutPath reads FileName, and the completion reply later tells the client this
            // name, so it has to be set before both.
            Client.FileName = Name;
            TFtpString Path;
            if (!ValidatePutPath(Client, Path)) {
                Answer = ReplyPermissionDenied;
                // Only the empty file made here goes; whatever the hook named stays.
                if (!Created.empty())
                    InSecurityContext(Client, [&] { Files()->DeleteFile(Created); });
            } else {
                Client.FilePath = Path;
                StartTransfer(Client, ckStou);
                Answer = FormatReply(ReplyOpeningData, {Client.FileName});
            }
        }
    } catch (const std::exception& Failure) {
        Answer = FormatReply(ReplyStouFailed, {Failure.what()});
    }
}

// DELE, SIZE, RNFR and RNTO: commands on one file by name, without a data connection.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/files/file_command_replies.h"
#include "ftp/files/file_size.h"

#include <functional>
#include <optional>

namespace {

using TValidate = std::function<void(TFtpString& FilePath, bool& Allowed)>;

// The opening these four commands share: path, confinement, validation event. The path to act
// on, or nothing with Answer set.
std::optional<TFtpString> OpenFileCommand(TFtpServer& Server, TFtpCtrlSocket& Client,
                                          const TFtpString& Params, const char* Refusal,
                                          const TValidate& Validate, TFtpString& Answer) {
    // The client's parameter is resolved against the session's current directory first, so
    // confinement, the event and the file access all see the full path.
    TFtpString Path = Server.BuildFilePath(Client, Client.Directory(), Params);
    // SECURITY: file commands act only inside the home directory.
    bool Allowed = IsPathAllowed(Client, Path);
    // The event runs after the confinement check and gets its verdict by reference, so the handler
    // has the last word on Allowed. It gets the path by reference too, and the command acts on
    // whatever path it leaves.
    Validate(Path, Allowed);
    if (!Allowed) {
        Answer = Refusal;
        return std::nullopt;
    }
    return Path;
}

// What the file work inside the security context reports back. The lambdas return one of these,
// and the reply text and the events are made after the context has been left.
enum class TFileOutcome { foMissing, foExists, foDone, foFailed };

} // namespace

// An empty result from OpenFileCommand means the refusal is already in Answer, so the command just
// returns; the other three commands rely on the same rule.
void TFtpServer::CommandDELE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    const auto Path = OpenFileCommand(
        *this, Client, Params, ReplyCannotDelete,
        [&](TFtpString& FilePath, bool& Allowed) {
            TriggerValidateDele(Client, FilePath, Allowed);
        },
        Answer);
    if (!Path)
        return;
    const TFileOutcome Outcome = InSecurityContext(Client, [&] {
        // A missing file is told apart from a failed deletion here, because DeleteFile gives only
        // true or false and the two cases have different replies.
        if (!Files()->FileExists(*Path))
            return TFileOutcome::foMissing;
        return Files()->DeleteFile(*Path) ? TFileOutcome::foDone : TFileOutcome::foFailed;
    });
    const TFtpString Shown = DisplayPath(Client, *Path);
    switch (Outcome) {
    case TFileOutcome::foDone:
        Answer = FormatReply(ReplyDeleted, {Shown});
        TriggerMd5Calculated(Client, *Path, {}); // its old digest is void
        break;
    case TFileOutcome::foFailed:
        Answer = FormatReply(ReplyDeleteFailed, {Shown});
        break;
    // Stands for foMissing; the lambda above does not return foExists.
    default:
        Answer = FormatReply(ReplyNoSuchFileOrDirectory, {Shown});
    }
}

// The size comes from a directory search that passes over directories, so naming a folder gives
// the same "not found" reply as naming nothing.
void TFtpServer::CommandSIZE(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    const auto Path = OpenFileCommand(
        *this, Client, Params, ReplyFilePermissionDenied,
        [&](TFtpString& FilePath, bool& Allowed) {
            TriggerValidateSize(Client, FilePath, Allowed);
        },
        Answer);
    if (!Path)
        return;
    try {
        const std::int64_t Size =
            InSecurityContext(Client, [&] { return QueryFileSize(*Files(), *Path); });
        // Only a negative size means "no file": an empty file has size 0 and is answered with "0".
        Answer = Size < 0 ? FormatReply(ReplySizeFailed, {SizeFileNotFound})
                          : FormatReply(ReplySize, {std::to_string(Size)});
    } catch (const std::exception& Error) {
        // An error thrown by the query becomes a reply here instead of leaving the command.
        Answer = FormatReply(ReplySizeFailed, {Error.what()});
    }
}

void TFtpServer::CommandRNFR(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    const auto Path = OpenFileCommand(
        *this, Client, Params, ReplyCannotRnfr,
        [&](TFtpString& FilePath, bool& Allowed) {
            TriggerValidateRnFr(Client, FilePath, Allowed);
        },
        Answer);
    if (!Path)
        return;
    // Stat is asked rather than FileExists, which DELE uses: an entry of either kind will do,
    // since ReadFileTimeUtc shows that Stat can return directories.
    if (!InSecurityContext(Client, [&] { return Files()->Stat(*Path).has_value(); })) {
        Answer = FormatReply(ReplyNoSuchFileOrDirectory, {DisplayPath(Client, *Path)});
        return;
    }
    // Stored only once the source is known to exist. A refused or failed RNFR returns earlier and
    // leaves the previous RenameFrom in place.
    Client.RenameFrom = *Path;
    Answer = ReplyRenameReady;
}

void TFtpServer::CommandRNTO(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    const auto Target = OpenFileCommand(
        *this, Client, Params, ReplyCannotRnto,
        [&](TFtpString& FilePath, bool& Allowed) {
            TriggerValidateRnTo(Client, FilePath, Allowed);
        },
        Answer);
    if (!Target)
        return;
    // RenameFrom is whatever the last successful RNFR stored, possibly long ago or never.
    const TFileOutcome Outcome = InSecurityContext(Client, [&] {
        // The target is tested first, so an existing name is not handed to Rename as a target.
        // When the target exists and the source is gone as well, the client is told about the
        // target.
        if (Files()->Stat(*Target))
            return TFileOutcome::foExists;
        // RNFR made this test too, but the source may have been moved or deleted between the two
        // commands.
        if (!Files()->Stat(Client.RenameFrom))
            return TFileOutcome::foMissing;
        // Set only after both tests pass, so RenameTo changes just when a rename is really tried.
        // The foDone reply reads it back.
        Client.RenameTo = *Target;
        return Files()->Rename(Client.RenameFrom, Client.RenameTo) ? TFileOutcome::foDone
                                                                   : TFileOutcome::foFailed;
    });
    // Made before the switch because three of the four replies name the source.
    const TFtpString Source = DisplayPath(Client, Client.RenameFrom);
    switch (Outcome) {
    case TFileOutcome::foExists:
        Answer = FormatReply(ReplyRenameTargetExists, {DisplayPath(Client, *Target)});
        break;
    case TFileOutcome::foMissing:
        Answer = FormatReply(ReplyNoSuchFileOrDirectory, {Source});
        break;
    case TFileOutcome::foDone:
        Answer = FormatReply(ReplyRenamed, {Source, DisplayPath(Client, Client.RenameTo)});
        TriggerMd5Calculated(Client, *Target, {}); // what was known of that name is void
        break;
    case TFileOutcome::foFailed:
        Answer = FormatReply(ReplyRenameFailed, {Source});
        break;
    }
}

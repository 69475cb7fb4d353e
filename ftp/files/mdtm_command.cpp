// MDTM and MFMT: read or set a file's last-write time.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/files/file_command_replies.h"
#include "ftp/files/ftp_time.h"
#include "ftp/files/mdtm_argument.h"

void TFtpServer::CommandMDTM(TFtpCtrlSocket& Client, TFtpString& Keyword, TFtpString& Params,
                             TFtpString& Answer) {
    const bool IsMfmt = Keyword == "MFMT";
    try {
        const TMdtmArgument Argument = ParseMdtmArgument(Params, IsMfmt);
        // Tested first because a bad stamp leaves Name empty and Time unset, so no path may be
        // built from this argument.
        if (Argument.BadTime) {
            Answer = ReplyMdtmSyntaxError;
            return;
        }
        TFtpString Path = BuildFilePath(Client, Client.Directory(), Argument.Name);
        // SECURITY: decided before anything about the file is revealed, for queries too.
        bool Allowed = IsPathAllowed(Client, Path);
        // The hook runs before Allowed is tested, so a value it stores there decides the outcome;
        // a query does not call it.
        if (Argument.HasTime)
            TriggerValidateMfmt(Client, Path, Allowed);
        if (!Allowed) {
            Answer = ReplyFilePermissionDenied;
            return;
        }
        // Looked up only once access is granted; like the read and the write below, it runs inside
        // the client's security context.
        if (!InSecurityContext(Client, [&] { return Files()->Stat(Path).has_value(); })) {
            Answer = FormatReply(ReplyNoSuchFileOrDirectory, {DisplayPath(Client, Path)});
            return;
        }
        if (Argument.HasTime) {
            // For MDTM a stamp without a zone, as in "20070101120000 a.txt", is written as local
            // time; one with a zone, and each MFMT stamp, as UTC.
            const bool Changed = InSecurityContext(Client, [&] {
                return Argument.TimeIsUtc ? WriteFileTimeUtc(*Files(), Path, Argument.Time)
                                          : WriteFileTimeLocal(*Files(), Path, Argument.Time);
            });
            Answer = !Changed ? ReplyMdtmCannotChange
                     : IsMfmt ? ReplyMfmtChanged
                              : ReplyMdtmChanged;
            return;
        }
        // Only MDTM may query. "MFMT a.txt" gets this far when the file is allowed and exists;
        // otherwise a reply above has answered it.
        if (IsMfmt) {
            Answer = ReplyMdtmSyntaxError;
            return;
        }
        const TFtpString Stamp =
            InSecurityContext(Client, [&] { return ReadFileTimeUtc(*Files(), Path); });
        Answer = Stamp.empty() ? FormatReply(ReplyMdtmReadFailed, {MdtmReadFailure})
                               : FormatReply(ReplyMdtmTime, {Stamp});
    } catch (const std::exception&) {
        Answer = ReplyMdtmCannotChange;
    }
}

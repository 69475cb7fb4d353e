// CWD, CDUP, PWD, XPWD, MKD (XMKD) and RMD (XRMD).
#include "ftp/control/directory_replies.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_rules.h"
#include "ftp/control/path_text.h"

namespace {

// Serves PWD and XPWD alike. DisplayPath turns the stored directory into the form shown to clients
// before it goes into the 257 reply.
void PrintDirectory(TFtpCtrlSocket& Client, TFtpString& Answer) {
    Answer = FormatReply(ReplyCurrentDirectory, {DisplayPath(Client, Client.Directory())});
}

} // namespace

void TFtpServer::CommandCWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                            TFtpString& Answer) {
    ChangeDirectory(Client, Params, Answer);
}

void TFtpServer::CommandCDUP(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    // Replaces whatever argument the client sent, so CDUP takes the same route as "CWD .." with
    // the same checks and replies.
    Params = "..";
    ChangeDirectory(Client, Params, Answer);
}

// Sets the new directory first and judges it afterwards, because SetDirectory turns the request
// into the full path that the checks need. Until the checks have passed the change is provisional,
// so each refusal and the catch block must put OldDir back.
void TFtpServer::ChangeDirectory(TFtpCtrlSocket& Client, TFtpString& Params, TFtpString& Answer) {
    const TFtpString OldDir = Client.Directory();
    try {
        // Must come before SetDirectory: the directory rules look for backslashes, so an
        // unconverted "/sub" would count as a relative name.
        Params = SlashesToBackslashes(Params);
        Client.SetDirectory(TrimBlanks(Params));
        const TFtpString& NewDir = Client.Directory();
        // SECURITY: the session stays inside its home unless the application allows otherwise.
        bool Allowed = IsPathAllowed(Client, NewDir);
        // The handler has the last word on Allowed, and it runs while the session already holds
        // the new directory.
        TriggerChangeDirectory(Client, NewDir, Allowed);
        if (!Allowed) {
            Client.RestoreDirectory(OldDir);
            Answer = FormatReply(ReplyCwdFailed, {ReasonNoPermission});
            return;
        }
        // Asked even without ftpcoCwdCheck. A missing directory is then accepted, but an exception
        // raised here still refuses the change.
        const bool Exists =
            InSecurityContext(Client, [&] { return Files()->DirectoryExists(NewDir); });
        // Exact comparison: C:\temp\ is another directory than the home C:\TEMP\ here.
        if (Client.Options.contains(ftpcoCwdCheck) && !Exists && NewDir != Client.HomeDir) {
            // Built before the restore, because NewDir may refer to the session's own directory
            // text, which would then name the old directory.
            Answer = FormatReply(ReplyCwdNoSuchDirectory, {DisplayPath(Client, NewDir)});
            Client.RestoreDirectory(OldDir);
            return;
        }
        Answer = FormatReply(ReplyCwdOk, {DisplayPath(Client, NewDir)});
    } catch (const std::exception& Failure) {
        // Changes nothing when SetDirectory itself threw, as it had assigned nothing; needed when
        // the event handler or the file system threw later.
        Client.RestoreDirectory(OldDir);
        Answer = FormatReply(ReplyCwdFailed, {Failure.what()});
    }
}

void TFtpServer::CommandPWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    PrintDirectory(Client, Answer);
}

void TFtpServer::CommandXPWD(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    PrintDirectory(Client, Answer);
}

void TFtpServer::CommandMKD(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                            TFtpString& Answer) {
    try {
        const TFtpString Path = BuildFilePath(Client, Client.Directory(), Params);
        // SECURITY: nothing is created outside the session's home.
        bool Allowed = IsPathAllowed(Client, Path);
        // The handler may change Allowed but not Path, which is const here, unlike in CommandRMD.
        TriggerMakeDirectory(Client, Path, Allowed);
        const TFtpString Shown = DisplayPath(Client, Path);
        if (!Allowed) {
            Answer = FormatReply(ReplyCantCreateDirectory, {Shown});
        } else {
            Answer = InSecurityContext(Client, [&] {
                auto& HostFiles = *Files();
                // A file of that name blocks the new directory too, so both kinds are tested first
                // and get the more precise reply.
                if (HostFiles.DirectoryExists(Path) || HostFiles.FileExists(Path))
                    return FormatReply(ReplyAlreadyExists, {Shown});
                if (!HostFiles.CreateDirectory(Path))
                    return FormatReply(ReplyCantCreateDirectory, {Shown});
                return FormatReply(ReplyDirectoryCreated, {Shown});
            });
        }
    } catch (const std::exception& Failure) {
        // The message takes the place of the path between the quotes, since BuildFilePath may have
        // thrown before there was a path to show.
        Answer = FormatReply(ReplyCantCreateDirectory, {Failure.what()});
    }
}

void TFtpServer::CommandRMD(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                            TFtpString& Answer) {
    // Failures are left to the dispatcher, which answers "501 " and the message.
    TFtpString Path = BuildFilePath(Client, Client.Directory(), Params);
    bool Allowed = IsPathAllowed(Client, Path);
    // Path is not const: the handler may rewrite it, and the path it leaves is the one shown,
    // looked up and removed below.
    TriggerValidateRmd(Client, Path, Allowed);
    // SECURITY: nothing is removed outside the session's home, unless the application allows it.
    if (!Allowed) {
        Answer = ReplyCannotRemoveDirectory;
        return;
    }
    const TFtpString Shown = DisplayPath(Client, Path);
    Answer = InSecurityContext(Client, [&] {
        auto& HostFiles = *Files();
        if (!HostFiles.DirectoryExists(Path))
            return FormatReply(ReplyNoSuchDirectory, {Shown});
        if (!HostFiles.RemoveDirectory(Path))
            return FormatReply(ReplyCantRemoveDirectory, {Shown});
        return FormatReply(ReplyDirectoryRemoved, {Shown});
    });
}

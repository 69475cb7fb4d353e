/*
 * Works out a session's next directory as text and stores it. NextDirectory splits the request
 * into a drive and a rest, borrows a missing drive from the home or the current directory,
 * resolves "..", joins relative names to the current directory and ends the result with a
 * backslash. SetDirectory assigns only after NextDirectory has returned, so a refused request
 * leaves the old directory in place.
 */
#include "ftp/control/directory_rules.h"

#include "ftp/control/ctrl_socket.h"
#include "ftp/control/path_text.h"

namespace {

char FirstChar(std::string_view Text) {
    return Text.empty() ? '\0' : Text.front();
}

bool SameDrive(std::string_view Drive, std::string_view Current) {
    return SameDriveLetter(FirstChar(Drive), FirstChar(Current));
}

std::string_view WithoutDriveLetter(std::string_view Path) {
    return Path.size() >= 2 ? Path.substr(2) : std::string_view();
}

// ".." from a UNC directory: its parent, but never above the share.
TFtpString UncParent(const TFtpString& Current, std::string_view Drive) {
    if (Current.size() < 2)
        return Current;
    std::size_t Slash = Current.rfind('\\', Current.size() - 2);
    if (Slash == TFtpString::npos || Slash + 1 <= Drive.size())
        return Current;
    return Current.substr(0, Slash + 1);
}

// The parent of Current without its drive letter; empty at the drive root.
TFtpString ParentRest(const TFtpString& Current) {
    std::string_view Rest = WithoutDriveLetter(Current);
    if (Rest.size() < 2)
        return {};
    // Starts before the trailing backslash, which would otherwise be found first: "\a\b\" gives
    // "\a\".
    std::size_t Slash = Rest.rfind('\\', Rest.size() - 2);
    if (Slash == std::string_view::npos)
        return {};
    return TFtpString(Rest.substr(0, Slash + 1));
}

void RefuseDotNotation(std::string_view Rest) {
    // Also catches "..\", which contains the same two characters. A plain ".." has been resolved
    // before this test.
    if (Rest.find(".\\") != std::string_view::npos)
        throw EFtpCtrlSocketException(MsgDotNotation);
}

} // namespace

TFtpString NextDirectory(const TFtpString& Current, const TFtpString& HomeDir,
                         const TFtpCtrlOptions& Options, std::string_view Requested) {
    if (Requested == Current)
        return Current;
    const TFtpString NewDir = StripSlashBeforeDrive(Requested);
    TFtpString Drive = DrivePart(NewDir);

    if (IsUncPath(Drive)) {
        if (!Options.contains(ftpcoAcceptUnc))
            throw EFtpCtrlSocketException(MsgCannotAcceptUnc);
        return WithTrailingBackslash(NewDir);
    }

    TFtpString Rest;
    if (!Drive.empty()) {
        // A drive named alone is its root, as clients that walk a path from "/C:" mean it.
        Rest = NewDir.size() == 2 ? "\\" : NewDir.substr(2);
    } else if (Options.contains(ftpcoCdupHome) && FirstChar(NewDir) == '\\') {
        // With the home C:\home\, a request for "\sub" becomes C:\home\sub\. The home's own
        // trailing backslash joins the two parts.
        Drive = DrivePart(HomeDir);
        Rest = HomeDir.substr(Drive.size()) + NewDir.substr(1);
    } else {
        Drive = DrivePart(Current);
        Rest = NewDir;
    }

    // The drive's own colon has been split off by now, so one found here is misplaced.
    if (Rest.find(':') != TFtpString::npos)
        throw EFtpCtrlSocketException(MsgInvalidDirectorySyntax);

    if (Rest == "..") {
        if (IsUncPath(Current))
            return UncParent(Current, Drive);
        Rest = ParentRest(Current);
    }

    if (!Rest.empty() && Rest.front() != '\\') {
        if (IsUncPath(Current))
            return WithTrailingBackslash(Current + Rest);
        // "D:sub" depends on a current directory for D:, but the session keeps just one, so it is
        // refused while on C:.
        if (!SameDrive(Drive, Current))
            throw EFtpCtrlSocketException(MsgNotRelativeToCurrent);
        RefuseDotNotation(Rest);
        const std::string_view CurrentRest = WithoutDriveLetter(Current);
        Rest = Rest == "." ? TFtpString(CurrentRest) : TFtpString(CurrentRest) + Rest;
    } else {
        RefuseDotNotation(Rest);
    }

    if (Rest.empty())
        Rest = SameDrive(Drive, Current) ? TFtpString(WithoutDriveLetter(Current)) : "\\";
    return Drive + WithTrailingBackslash(Rest);
}

void TFtpCtrlSocket::SetDirectory(const TFtpString& NewDirectory) {
    CurrentDirectory = NextDirectory(CurrentDirectory, HomeDir, Options, NewDirectory);
}

/*
 * Turns the name a client sends into an absolute physical path, decides whether that path lies
 * inside the session's home, and formats paths for replies. BuildFilePath normalises the text and
 * offers it to the event first; ResolveFilePath handles what the event leaves open. Both work on
 * text alone and keep "." and ".." in place, so a built path is not yet confined and must pass
 * IsPathAllowed before use. HomeDir and ftpcoCdupHome steer these steps and must be set
 * beforehand.
 */
#include "ftp/control/path_rules.h"

#include "ftp/control/ctrl_socket.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/path_text.h"
#include "platform/fs/physical_path.h"

#include <algorithm>

namespace {

bool StartsWith(const TFtpString& Text, char Letter) {
    return !Text.empty() && Text.front() == Letter;
}

bool HasDriveLetter(const TFtpString& Text) {
    return Text.size() > 1 && Text[1] == ':';
}

// Reads the first character without a size check, so callers test HasDriveLetter first.
TFtpString UpperDrive(const TFtpString& Text) {
    TFtpString Drive = Text.substr(0, 2);
    if (Drive[0] >= 'a' && Drive[0] <= 'z')
        Drive[0] = static_cast<char>(Drive[0] - 'a' + 'A');
    return Drive;
}

// With Directory "\\srv\share\dir\", "a.txt" is appended to it, while "\a.txt" goes below HomeDir
// under ftpcoCdupHome and otherwise becomes "\\srv\share\a.txt".
TFtpString ResolveInUncDirectory(const TFtpCtrlSocket& Client, const TFtpString& Directory,
                                 const TFtpString& FileName) {
    if (!StartsWith(FileName, '\\'))
        return Directory + FileName;
    if (Client.Options.contains(ftpcoCdupHome))
        return Client.HomeDir + FileName.substr(1);
    return DrivePart(Directory) + FileName;
}

} // namespace

TFtpString ResolveFilePath(const TFtpCtrlSocket& Client, const TFtpString& Directory,
                           const TFtpString& FileName) {
    // Must come first: a UNC name also begins with a backslash and would pass below for a name
    // relative to the root.
    if (IsUncPath(FileName))
        return FileName;
    if (IsUncPath(Directory))
        return ResolveInUncDirectory(Client, Directory, FileName);

    TFtpString Drive;
    TFtpString Rest;
    if (HasDriveLetter(FileName)) {
        Drive = UpperDrive(FileName);
        Rest = FileName.substr(2);
    } else if (Client.Options.contains(ftpcoCdupHome) && StartsWith(FileName, '\\')) {
        Drive = DrivePart(Client.HomeDir);
        // HomeDir "C:\TEMP\" and "\sub\a.txt" give Rest "\TEMP\sub\a.txt"; the name loses its
        // backslash because HomeDir supplies one.
        Rest = Client.HomeDir.substr(Drive.size()) + FileName.substr(1);
    } else {
        Drive = Directory.substr(0, 2);
        Rest = FileName;
    }
    if (StartsWith(Rest, '\\'))
        return Drive + Rest;
    // Rest is relative here and only Directory can complete it: with "C:\TEMP\", "c:x" becomes
    // "C:\TEMP\x", but "D:x" throws.
    if (Drive != Directory.substr(0, 2))
        throw FtpServerException("No current dir for '" + Drive + "'");
    return Directory + Rest;
}

TFtpString TFtpServer::BuildFilePath(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                     const TFtpString& FileName) {
    // Slashes are turned first, since the strip looks for a backslash: "/C:/x", "\C:\x", "C:\x".
    const TFtpString Name = StripSlashBeforeDrive(SlashesToBackslashes(FileName));
    TFtpString NewFileName;
    TriggerBuildFilePath(Client, Directory, Name, NewFileName);
    if (!NewFileName.empty())
        return NewFileName;
    return ResolveFilePath(Client, Directory, Name);
}

bool IsPathAllowed(const TFtpCtrlSocket& Client, const TFtpString& Path, bool Lenient) {
    if (!Client.Options.contains(ftpcoCdupHome))
        return true;
    // SECURITY: resolve "." and ".." exactly as the file system will, so that the path checked
    // is the path opened; texts it cannot resolve (UNC, NUL byte, no drive) name nothing here.
    const auto Target = dualserv::fs::ParsePhysicalPath(Path);
    const auto Home = dualserv::fs::ParsePhysicalPath(Client.HomeDir);
    if (!Target || !Home || Target->drive != Home->drive)
        return false;
    // Must precede std::equal, which reads as many names from Target as Home has.
    if (Target->names.size() < Home->names.size())
        return false;
    // SECURITY: names are case-sensitive on this host; C:\temp\ is not inside C:\TEMP\.
    if (!std::equal(Home->names.begin(), Home->names.end(), Target->names.begin()))
        return false;
    if (Target->names.size() > Home->names.size())
        return true;
    return Target->directoryForm || Lenient;
}

TFtpString DisplayPath(const TFtpCtrlSocket& Client, const TFtpString& Path) {
    TFtpString Text = Path;
    if (Client.Options.contains(ftpcoHidePhysicalPath) && Client.Options.contains(ftpcoCdupHome)) {
        TFtpString Home = Client.HomeDir;
        // Without its last backslash the home leaves a separator in front: "C:\TEMP\sub" becomes
        // "\sub".
        if (!Home.empty() && Home.back() == '\\')
            Home.pop_back();
        // Exact, as names are case-sensitive here: C:\temp\ is not the home C:\TEMP\.
        if (Text.starts_with(Home))
            Text.erase(0, Home.size());
    }
    while (!Text.empty() && Text.back() == '\\')
        Text.pop_back();
    if (Text.empty())
        return "/";
    Text = BackslashesToSlashes(Text);
    if (Text.back() == ':')
        Text += '/';
    if (Text.front() != '/')
        Text.insert(Text.begin(), '/');
    return Text;
}

#pragma once

// Confinement and display of physical paths for one session. Every file command builds its path
// with TFtpServer::BuildFilePath, tests it with IsPathAllowed, acts, and shows it with DisplayPath.

#include "ftp/control/ftp_types.h"

class TFtpCtrlSocket;

// With ftpcoCdupHome, true only for paths inside the session's HomeDir once "." and ".." are
// resolved the way the file system resolves them. Strict: the home directory itself counts only
// in directory form ("C:\TEMP\"); Lenient: "C:\TEMP" counts too. Without the option, always true.
bool IsPathAllowed(const TFtpCtrlSocket& Client, const TFtpString& Path, bool Lenient = false);

// The text a reply shows for Path: slashes and a leading "/" ("C:\TEMP\" is "/C:/TEMP"); with
// ftpcoHidePhysicalPath and ftpcoCdupHome, relative to HomeDir ("C:\TEMP\sub\" is "/sub").
TFtpString DisplayPath(const TFtpCtrlSocket& Client, const TFtpString& Path);

// BuildFilePath without its event: FileName (backslashes, display form stripped) made absolute
// against Directory. Raises FtpServerException for a drive-relative name on another drive.
TFtpString ResolveFilePath(const TFtpCtrlSocket& Client, const TFtpString& Directory,
                           const TFtpString& FileName);

#pragma once

// The rules by which a session's current directory changes. Text only: whether the directory
// exists and whether the session may enter it are decided by the callers (CWD, CDUP, login).

#include "ftp/control/ftp_types.h"

#include <string_view>

// Messages of the rules, raised as EFtpCtrlSocketException.
inline constexpr char MsgCannotAcceptUnc[] = "Cannot accept UNC path";
inline constexpr char MsgInvalidDirectorySyntax[] = "Invalid directory name syntax";
inline constexpr char MsgNotRelativeToCurrent[] =
    "Cannot accept path not relative to current directory";
inline constexpr char MsgDotNotation[] = "Cannot accept relative path using dot notation";

// The directory that Requested leads to from Current. Requested may be absolute ("C:\x",
// "\x", relative to HomeDir with ftpcoCdupHome), on another drive ("D:"), relative ("sub"),
// "..", or the display form "\C:\x". The result ends with a backslash and is not simplified.
TFtpString NextDirectory(const TFtpString& Current, const TFtpString& HomeDir,
                         const TFtpCtrlOptions& Options, std::string_view Requested);

#pragma once

// Text helpers of the engine's physical paths ("C:\dir\file", UNC "\\srv\share\dir\"). They work
// on the 8-bit text only and never touch the file system.

#include "ftp/control/ftp_types.h"

#include <string_view>

TFtpString SlashesToBackslashes(std::string_view Text);
TFtpString BackslashesToSlashes(std::string_view Text);
// "\C:\x" becomes "C:\x", so that a client may send back the display form "/C:/x" of a path.
TFtpString StripSlashBeforeDrive(std::string_view Text);
// Two leading backslashes.
bool IsUncPath(std::string_view Text);
// "X:" for a drive-letter path; for a UNC path the text up to, not including, the backslash after
// the share name; otherwise empty.
TFtpString DrivePart(std::string_view Text);
// Text with a backslash appended unless it already ends with one.
TFtpString WithTrailingBackslash(std::string_view Text);
// ASCII letters compared ignoring case; drive letters are not case-sensitive.
bool SameDriveLetter(char First, char Second);

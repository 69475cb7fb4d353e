#pragma once

// The FTP engine's time texts and file times:
//   reply stamp   "20070309140506.000"  UTC, MDTM replies        FormatTimeStamp, ReadFileTimeUtc
//   fact stamp    "20070309140506"      UTC, MLSD/MLST facts     FormatFactTime
//   listing date  "Mar 09 14:05"        local, LIST lines        FormatListDate
//   client stamp  "20070309140506[.f]"  MDTM/MFMT arguments      ParseTimeStamp, ParseOffsetMinutes
// Local time is UTC shifted by the offset in force now, applied to every time whatever its season,
// so that a local stamp converted back always gives the file's UTC time again.

#include "platform/fs/file_system.h"
#include "platform/fs/file_time.h"

#include <string>
#include <string_view>

using CalendarTime = dualserv::fs::CivilTime;

enum class TimeStampStatus { Ok, Malformed, Invalid };

struct ParsedTimeStamp {
    TimeStampStatus status = TimeStampStatus::Malformed;
    CalendarTime time; // meaningful when status is Ok
};

// Minutes to add to a local time to get UTC (positive west of Greenwich), as in force now.
int UtcOffsetMinutes();
CalendarTime LocalTimeToUtc(const CalendarTime& local);
// The local calendar year now, read once per listing.
int CurrentLocalYear();

// Year, month, day, hour, minute, second, ".", milliseconds, each zero-filled to its width.
std::string FormatTimeStamp(const CalendarTime& time);
// The last-write time of a file or directory as a UTC reply stamp to the whole second, or empty
// text when there is none.
std::string ReadFileTimeUtc(const dualserv::fs::FileSystem& files, const std::string& path);

// A client stamp of digits and full stops: 14 digits, optionally "." and 1 to 3 fraction digits.
ParsedTimeStamp ParseTimeStamp(std::string_view text);
// A zone offset in minutes from at most the first 4 characters: blanks, signs, then digits.
int ParseOffsetMinutes(std::string_view text);

// Set a file's last-write time to the whole second (years 1980 to 2107), given as local time or
// as UTC. False, with the file unchanged, when it cannot be opened without sharing
// (missing, a directory, read-only, open elsewhere) or the time does not fit.
bool WriteFileTimeLocal(dualserv::fs::FileSystem& files, const std::string& path,
                        const CalendarTime& local);
bool WriteFileTimeUtc(dualserv::fs::FileSystem& files, const std::string& path,
                      const CalendarTime& utc);

// A UTC file time as year, month, day, hour, minute, second with no fraction.
std::string FormatFactTime(dualserv::fs::FileTime time);
// "Mmm dd hh:mm" for a stamp of CurrentYear, "Mmm dd  yyyy" for any other year.
std::string FormatListDate(const CalendarTime& localStamp, int currentYear);

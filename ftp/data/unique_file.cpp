// CreateUniqueFile: the empty file STOU writes into.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/path_text.h"

#include <ctime>
#include <limits>
#include <string>

namespace {

constexpr std::size_t MaxPathLength = 260;
// Longer prefixes are cut, not refused.
constexpr std::size_t MaxPrefixLength = 3;

// "yymdh": two-digit year, then month, day and hour without leading zeros.
TFtpString LocalHourStamp() {
    std::time_t Now = std::time(nullptr);
    std::tm Local{};
    ::localtime_r(&Now, &Local);
    auto TwoDigits = [](int Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); };
    // tm_mon counts from 0. 5 March 2024, 09:00 gives "24359". Different hours can share a stamp:
    // 11 January and 1 November both give "111" for month and day, which the number appended later
    // resolves.
    return TwoDigits(Local.tm_year % 100) + std::to_string(Local.tm_mon + 1) +
           std::to_string(Local.tm_mday) + std::to_string(Local.tm_hour);
}

} // namespace

// Returns the full path of the new file, or an empty string on failure. In the example hour,
// prefix "abcd" gives "abc24359" and then "0", "1" and so on until a name is free.
TFtpString TFtpServer::CreateUniqueFile(const TFtpString& Directory, const TFtpString& Prefix,
                                        const TFtpString& Extension) {
    using namespace dualserv::fs;
    TFtpString Folder = TrimBlanks(Directory);
    auto& Files = *this->Files();
    if (Folder.empty() || !Files.DirectoryExists(Folder))
        return {};
    TFtpString Base = WithTrailingBackslash(Folder) +
                      TrimBlanks(Prefix).substr(0, MaxPrefixLength) + LocalHourStamp();
    TFtpString Suffix = TrimBlanks(Extension);
    for (std::int32_t Number = 0; Number < std::numeric_limits<std::int32_t>::max(); ++Number) {
        TFtpString Candidate = Base + std::to_string(Number) + Suffix;
        if (Candidate.size() > MaxPathLength)
            return {};
        try {
            // CreateNew refuses an existing file, so finding a free name and claiming it are one
            // step and two sessions cannot get the same one.
            Files.OpenForWrite(Candidate, WriteMode::CreateNew, ShareMode::Exclusive);
            return Candidate; // closed again as the handle goes
        } catch (const FsError& Failure) {
            // Only a taken name is worth another number; other errors end the search.
            if (Failure.Code() != FsErrc::AlreadyExists)
                return {};
        }
    }
    return {};
}

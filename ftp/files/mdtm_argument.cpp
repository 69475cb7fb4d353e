/*
 * Splits an argument from the left: each step measures a leading run of allowed characters,
 * interprets it and removes it, and what remains is the name. A stamp that is refused ends the
 * parsing early, with only flags set.
 */
#include "ftp/files/mdtm_argument.h"

#include <tuple>

namespace {

constexpr std::size_t ShortestStamp = 14;
constexpr std::size_t LongestStamp = 18;
constexpr std::size_t OffsetTextLength = 4;

std::size_t CountLeading(std::string_view Text, std::string_view Allowed) {
    const std::size_t End = Text.find_first_not_of(Allowed);
    return End == std::string_view::npos ? Text.size() : End;
}

// Stamps before 1900-01-09 are refused as the original system refused them.
bool BeforeEarliestTime(const CalendarTime& Time) {
    return std::tie(Time.year, Time.month, Time.day) < std::make_tuple(1900, 1, 9);
}

// Going through file time lets minutes carry into days and years: 23:30 on 31 December plus 60
// becomes 00:30 on 1 January.
CalendarTime AddMinutes(const CalendarTime& Time, int Minutes) {
    constexpr dualserv::fs::FileTime TicksPerMinute = 60 * dualserv::fs::kTicksPerSecond;
    return dualserv::fs::CivilFromFileTime(dualserv::fs::FileTimeFromCivil(Time) +
                                           Minutes * TicksPerMinute);
}

} // namespace

TMdtmArgument ParseMdtmArgument(std::string_view Params, bool IsMfmt) {
    TMdtmArgument Argument;
    std::string_view Rest = Params;
    const std::size_t StampLength = CountLeading(Rest, "0123456789.");
    // A shorter or longer run belongs to the name: "2007.txt" starts with a run of 5, so the whole
    // text stays.
    if (StampLength >= ShortestStamp && StampLength <= LongestStamp) {
        Argument.HasTime = true;
        const ParsedTimeStamp Stamp = ParseTimeStamp(Rest.substr(0, StampLength));
        if (Stamp.status != TimeStampStatus::Ok || BeforeEarliestTime(Stamp.time)) {
            Argument.BadTime = true;
            return Argument;
        }
        Argument.Time = Stamp.time;
        Rest.remove_prefix(StampLength);
        const std::size_t ZoneLength = CountLeading(Rest, "+-0123456789");
        Argument.TimeIsUtc = IsMfmt || ZoneLength > 0;
        if (!IsMfmt && ZoneLength > 0) {
            // Only the first four characters are parsed, yet the whole run is removed below: of
            // "+12345" just "+123" counts.
            const int Offset = ParseOffsetMinutes(Rest.substr(0, OffsetTextLength));
            if (Offset != 0)
                Argument.Time = AddMinutes(Argument.Time, Offset);
        }
        Rest.remove_prefix(ZoneLength);
    }
    Rest.remove_prefix(CountLeading(Rest, " "));
    Argument.Name = std::string(Rest.substr(0, MdtmMaxNameLength));
    return Argument;
}

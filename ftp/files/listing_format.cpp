#include "ftp/files/listing_format.h"

#include "ftp/files/ftp_time.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace {

constexpr char LineEnd[] = "\r\n";
constexpr std::size_t SizeWidth = 11;

// Programs the original system would run: their owner, group and other "x" bits are shown.
bool IsProgramName(std::string_view Name) {
    const std::size_t Dot = Name.rfind('.');
    if (Dot == std::string_view::npos)
        return false;
    std::string Extension(Name.substr(Dot));
    std::transform(Extension.begin(), Extension.end(), Extension.begin(),
                   [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
    return Extension == ".EXE" || Extension == ".COM" || Extension == ".BAT";
}

// A name as a listing line shows it: a host name may hold CR or LF, which would end the line
// early and let the rest pass for an entry of its own; they show as "?", as `ls -q` does.
void AppendName(std::string& Line, std::string_view Name) {
    const std::size_t Start = Line.size();
    Line += Name;
    std::replace_if(
        Line.begin() + static_cast<std::ptrdiff_t>(Start), Line.end(),
        [](char C) { return C == '\r' || C == '\n'; }, '?');
}

std::string PermissionColumn(const dualserv::fs::DirEntry& Entry) {
    std::string Column = "-rw-rw-rw-";
    if (Entry.attributes.directory)
        Column[0] = 'd';
    if (Entry.attributes.readOnly)
        Column[2] = Column[5] = Column[8] = '-';
    if (IsProgramName(Entry.name))
        Column[3] = Column[6] = Column[9] = 'x';
    return Column;
}

} // namespace

std::string FormatDetailedEntry(const dualserv::fs::DirEntry& Entry, int CurrentYear) {
    // "Mmm dd hh:mm" or "Mmm dd  yyyy": the three parts of the date column.
    const std::string Date = FormatListDate(Entry.localStamp, CurrentYear);
    // The size right-aligned in 11 characters, never cut; written without printf, as a listing
    // makes one line per entry for thousands of entries.
    char Size[24];
    const char* SizeEnd = std::to_chars(Size, Size + sizeof(Size), Entry.size).ptr;
    const auto SizeLength = static_cast<std::size_t>(SizeEnd - Size);
    std::string Line = PermissionColumn(Entry);
    Line.reserve(Line.size() + 48 + Entry.name.size());
    Line += "   1 ftp      ftp  ";
    if (SizeLength < SizeWidth)
        Line.append(SizeWidth - SizeLength, ' ');
    Line.append(Size, SizeLength);
    Line += ' ';
    Line += Date;
    Line += ' ';
    AppendName(Line, Entry.name);
    Line += LineEnd;
    return Line;
}

std::string FormatFactsEntry(const dualserv::fs::DirEntry& Entry, TMlstFacts Facts) {
    const bool IsDirectory = Entry.attributes.directory;
    std::string Line;
    for (const TMlstFact Fact : MlstFactOrder) {
        if (!Facts.Has(Fact))
            continue;
        Line.append(MlstFactName(Fact)).append("=");
        switch (Fact) {
        case TMlstFact::mfType:
            Line += !IsDirectory         ? "file"
                    : Entry.name == "."  ? "cdir"
                    : Entry.name == ".." ? "pdir"
                                         : "dir";
            break;
        case TMlstFact::mfSize:
            Line += std::to_string(Entry.size);
            break;
        case TMlstFact::mfPerm:
            Line += IsDirectory ? "fdelcmp" : Entry.attributes.readOnly ? "rw" : "fdrwa";
            break;
        case TMlstFact::mfCreate:
            Line += FormatFactTime(Entry.creationTime);
            break;
        case TMlstFact::mfModify:
            Line += FormatFactTime(Entry.lastWriteTime);
            break;
        }
        Line += ';';
    }
    Line += ' ';
    AppendName(Line, Entry.name);
    return Line;
}

std::string FormatListingLine(const dualserv::fs::DirEntry& Entry, const TListingStyle& Style) {
    switch (Style.Kind) {
    case TListingKind::lkDetailed:
        return FormatDetailedEntry(Entry, Style.CurrentYear);
    case TListingKind::lkFacts:
        return FormatFactsEntry(Entry, Style.Facts) + LineEnd;
    case TListingKind::lkNames:
        break;
    }
    std::string Line = Style.NamePrefix;
    AppendName(Line, Entry.name);
    return Line + LineEnd;
}

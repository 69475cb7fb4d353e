// An HTTP request head as a connection reads it (request line, header lines up to the empty
// line) taken apart by the engine's parsers: request line, header fields, query and parameters,
// cookies, credentials, the target as a document path, and the conditional and range fields of a
// file answer against a file whose size comes from the input.
//
// Properties: the command is upper case and neither it nor the version holds a blank; decoding
// never lengthens a text and makes no NUL byte of its own; a target's host names no port or path;
// a range served lies within the file and its Content-Range reads back; cookies set again hold no
// line end that could start a header of their own.

#include "fuzz/fuzz_check.h"
#include "http/byte_ranges.h"
#include "http/cookies.h"
#include "http/file_version.h"
#include "http/http_errors.h"
#include "http/request_info.h"
#include "http/request_parsing.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>
#include <string_view>
#include <vector>

using dualserv::fuzz::Require;
using namespace dualserv::http;

namespace {

bool HasNul(std::string_view Text) {
    return Text.find('\0') != std::string_view::npos;
}

bool HasLineEnd(std::string_view Text) {
    return Text.find_first_of("\r\n") != std::string_view::npos;
}

// Lines as the connection reads them: cut at LF, a CR before it dropped; the head ends at the
// first empty line.
std::vector<std::string> HeadLines(std::string_view Head) {
    std::vector<std::string> Lines;
    while (!Head.empty()) {
        const auto LineFeed = Head.find('\n');
        std::string_view Line = Head.substr(0, LineFeed);
        if (Line.ends_with('\r'))
            Line.remove_suffix(1);
        if (Line.empty() && !Lines.empty())
            break;
        Lines.emplace_back(Line);
        if (LineFeed == std::string_view::npos)
            break;
        Head.remove_prefix(LineFeed + 1);
    }
    return Lines;
}

void CheckTarget(std::string Target) {
    const std::string Query = SplitQuery(Target);
    Require(Target.find('?') == std::string::npos, "the query is cut off at the first '?'", Target);
    for (const std::string& Param : DecodeParams(Query))
        Require(Param.size() <= Query.size() && (HasNul(Query) || !HasNul(Param)),
                "a decoded parameter is no longer than its text and makes no NUL", Query);
    const TDecodedTarget Decoded = DecodeTarget(Target);
    Require(Decoded.Document.size() <= Target.size() + 1,
            "a decoded document is no longer than its target", Target);
    Require(HasNul(Target) || !HasNul(Decoded.Document), "decoding makes no NUL byte", Target);
    Require(Decoded.Host.find_first_of(":/") == std::string::npos,
            "a target's host names no port or path", Target);
}

void CheckRequestLine(const std::string& Line) {
    try {
        const TRequestLineParts Parts = ParseRequestLine(Line);
        Require(Parts.Command.find(' ') == std::string::npos &&
                    Parts.Version.find(' ') == std::string::npos,
                "the command and the version hold no blank", Line);
        for (const char Letter : Parts.Command)
            Require(!(Letter >= 'a' && Letter <= 'z'), "the command is upper case", Line);
        CheckTarget(Parts.Target);
    } catch (const EHTTPErrorParsingCommand&) {
        // No blank at all: the connection is dropped.
    }
}

void CheckCookies(const THeaderList& Lines) {
    std::vector<std::string> Fields;
    Lines.Extract("cookie", Fields);
    for (const auto& Field : Fields) {
        for (const auto& Text : SplitCookieField(Field)) {
            TServerCookie Cookie;
            Cookie.SetCookieText(Text);
            Require(HasLineEnd(Text) || !HasLineEnd(Cookie.ServerCookie()),
                    "a cookie set again holds no line end", Text);
        }
    }
}

void CheckFileAnswer(const THeaderList& Lines, std::uint64_t FileSize) {
    TFileVersion Version;
    Version.Size = FileSize;
    Version.Modified = THTTPDateTime(std::chrono::seconds(1'700'000'000));
    IsNotModified(Lines.Values("If-None-Match"), Lines.Values("If-Modified-Since"), Version);
    RangeStillApplies(Lines.Values("If-Range"), Version);
    const std::string Field = Lines.Values("Range");
    const TRangeRequest Range = ParseRangeField(Field, FileSize);
    if (Range.Kind == TRangeRequest::EKind::One) {
        Require(Range.First <= Range.Last && Range.Last < FileSize,
                "a range served lies within the file", Field);
        const std::string Expected = "bytes " + std::to_string(Range.First) + "-" +
                                     std::to_string(Range.Last) + "/" + std::to_string(FileSize);
        Require(ContentRangeValue(Range, FileSize) == Expected, "Content-Range names the range",
                Field);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    FuzzedDataProvider Input(Data, Size);
    const auto FileSize = Input.ConsumeIntegral<std::uint64_t>();
    const std::vector<std::string> Lines = HeadLines(Input.ConsumeRemainingBytesAsString());
    if (Lines.empty())
        return 0;
    CheckRequestLine(Lines.front());

    THTTPRequestInfo Request;
    Request.HeaderLines.Assign(std::vector<std::string>(Lines.begin() + 1, Lines.end()));
    Request.ProcessHeaders();
    CheckCookies(Request.HeaderLines);
    try {
        DecodeAuthorization(Request.HeaderLines.Values("Authorization"));
    } catch (const EHTTPUnsupportedAuthorisationScheme&) {
        // Not Basic: the request goes on without credentials.
    }
    CheckFileAnswer(Request.HeaderLines, FileSize);
    return 0;
}

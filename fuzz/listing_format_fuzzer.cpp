// Listing lines (LIST, MLSD, NLST) and the MLST fact selection, from arbitrary entries: names,
// sizes, times and fact selections no real directory would give.
//
// Properties: every line ends with CR LF and holds no other CR or LF, so that no name can end its
// line early or add an entry of its own; an MLSD line's name follows the first blank after the
// facts; a fact selection read back from its own list is the same selection.

#include "ftp/files/listing_format.h"
#include "ftp/files/mlst_facts.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using dualserv::fuzz::Require;

namespace {

TMlstFacts FactsFromBits(unsigned Bits) {
    TMlstFacts Facts = TMlstFacts::None();
    for (const TMlstFact Fact : MlstFactOrder)
        if (Bits & (1u << static_cast<unsigned>(Fact)))
            Facts.Add(Fact);
    return Facts;
}

dualserv::fs::DirEntry ArbitraryEntry(FuzzedDataProvider& Input) {
    dualserv::fs::DirEntry Entry;
    Entry.attributes.directory = Input.ConsumeBool();
    Entry.attributes.readOnly = Input.ConsumeBool();
    Entry.attributes.hidden = Input.ConsumeBool();
    Entry.attributes.archive = Input.ConsumeBool();
    Entry.size = Input.ConsumeIntegral<std::int64_t>();
    // Times as the host reports them: any timestamp, clamped to what a file time holds.
    for (auto* Time : {&Entry.creationTime, &Entry.lastWriteTime})
        *Time = dualserv::fs::FileTimeFromTimespec(
            Input.ConsumeIntegral<std::int64_t>(),
            Input.ConsumeIntegralInRange<std::uint32_t>(0, 999999999));
    // The local stamp comes from a real time (LocalStampOf), any year the host may report.
    auto& Stamp = Entry.localStamp;
    Stamp.year = Input.ConsumeIntegralInRange(1601, 30827);
    Stamp.month = Input.ConsumeIntegralInRange(1, 12);
    Stamp.day = Input.ConsumeIntegralInRange(1, 31);
    Stamp.hour = Input.ConsumeIntegralInRange(0, 23);
    Stamp.minute = Input.ConsumeIntegralInRange(0, 59);
    Stamp.second = Input.ConsumeIntegralInRange(0, 59);
    Entry.name = Input.ConsumeRandomLengthString(512);
    return Entry;
}

void CheckOneLine(const std::string& Line) {
    Require(Line.size() >= 2 && Line.ends_with("\r\n"), "a listing line ends with CR LF", Line);
    Require(Line.find_first_of("\r\n") == Line.size() - 2,
            "a listing line holds no CR or LF before its end", Line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    FuzzedDataProvider Input(Data, Size);
    TListingStyle Style;
    Style.CurrentYear = Input.ConsumeIntegral<int>();
    Style.Facts = FactsFromBits(Input.ConsumeIntegral<std::uint8_t>());
    Style.NamePrefix = Input.ConsumeRandomLengthString(64);
    const std::string Selection = Input.ConsumeRandomLengthString(128);
    const dualserv::fs::DirEntry Entry = ArbitraryEntry(Input);

    for (const auto Kind : {TListingKind::lkDetailed, TListingKind::lkFacts}) {
        Style.Kind = Kind;
        CheckOneLine(FormatListingLine(Entry, Style));
    }
    // NLST: the client's path is its own text and may hold anything but a line end.
    if (Style.NamePrefix.find_first_of("\r\n") == std::string::npos) {
        Style.Kind = TListingKind::lkNames;
        CheckOneLine(FormatListingLine(Entry, Style));
    }

    const std::string Facts = FormatFactsEntry(Entry, Style.Facts);
    const auto Blank = Facts.find(' ');
    Require(Blank != std::string::npos && (Blank == 0 || Facts[Blank - 1] == ';') &&
                Facts.size() - Blank - 1 == Entry.name.size(),
            "the name follows the facts after one blank, its length kept", Facts);

    const TMlstFacts Chosen = ParseMlstFactSelection(Selection);
    Require(ParseMlstFactSelection(MlstFactList(Chosen)) == Chosen,
            "a fact selection reads back from its own list", Selection);
    const std::string Feature = MlstFeatureFacts(Chosen);
    Require(Feature.find_first_of("\r\n ") == std::string::npos, "the FEAT facts are one word",
            Feature);
    return 0;
}

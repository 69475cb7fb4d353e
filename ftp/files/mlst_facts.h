#pragma once

// The facts MLSD and MLST serve, and the session's selection of them (OPTS MLST, RFC 3659):
//   all, in serving order   "type;size;perm;create;modify;"
//   FEAT line               "type*;size*;perm*;create*;modify*;"  (a star: selected now)
// Lines begin with type=, as some clients read the first fact to tell entries apart.

#include <bitset>
#include <string>
#include <string_view>

enum class TMlstFact { mfType, mfSize, mfPerm, mfCreate, mfModify };

inline constexpr TMlstFact MlstFactOrder[] = {TMlstFact::mfType, TMlstFact::mfSize,
                                              TMlstFact::mfPerm, TMlstFact::mfCreate,
                                              TMlstFact::mfModify};

// Lower-case, as listed in FEAT and in the facts of a line.
std::string_view MlstFactName(TMlstFact Fact);

class TMlstFacts {
public:
    static TMlstFacts All();
    static TMlstFacts None() { return TMlstFacts(); }

    bool Has(TMlstFact Fact) const { return Selected.test(static_cast<std::size_t>(Fact)); }
    void Add(TMlstFact Fact) { Selected.set(static_cast<std::size_t>(Fact)); }

    bool operator==(const TMlstFacts&) const = default;

private:
    std::bitset<std::size(MlstFactOrder)> Selected;
};

// The selection of "OPTS MLST Type;size;unknown;": fact names without regard to case or blanks,
// each ended by ";" (the last may lack it); unknown names are ignored, so no known name selects
// none.
TMlstFacts ParseMlstFactSelection(std::string_view Text);
// "type;size;" of the selected facts, in serving order; empty when none is selected.
std::string MlstFactList(TMlstFacts Facts);
// Every fact served, each with "*" when selected: "type*;size*;perm;create;modify;".
std::string MlstFeatureFacts(TMlstFacts Facts);

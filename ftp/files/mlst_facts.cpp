/*
 * Turns a set of facts into text and back. Parser and listings walk MlstFactOrder, so the order in
 * which a client names facts does not affect the output.
 */
#include "ftp/files/mlst_facts.h"

#include "ftp/control/ftp_text.h"

namespace {

// Indexed by the enum's value, so the names must stay in the order of TMlstFact.
constexpr std::string_view FactNames[] = {"type", "size", "perm", "create", "modify"};

} // namespace

std::string_view MlstFactName(TMlstFact Fact) {
    return FactNames[static_cast<std::size_t>(Fact)];
}

TMlstFacts TMlstFacts::All() {
    TMlstFacts Facts;
    Facts.Selected.set();
    return Facts;
}

TMlstFacts ParseMlstFactSelection(std::string_view Text) {
    TMlstFacts Facts;
    while (!Text.empty()) {
        const std::size_t End = Text.find(';');
        const std::string Name = UpperCase(TrimBlanks(Text.substr(0, End)));
        for (const TMlstFact Fact : MlstFactOrder)
            if (Name == UpperCase(MlstFactName(Fact)))
                Facts.Add(Fact);
        // Without a ";" the rest was the last name, so all of it is removed and the loop ends.
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
    }
    return Facts;
}

std::string MlstFactList(TMlstFacts Facts) {
    std::string List;
    for (const TMlstFact Fact : MlstFactOrder)
        if (Facts.Has(Fact))
            List.append(MlstFactName(Fact)).append(";");
    return List;
}

std::string MlstFeatureFacts(TMlstFacts Facts) {
    std::string List;
    for (const TMlstFact Fact : MlstFactOrder)
        List.append(MlstFactName(Fact)).append(Facts.Has(Fact) ? "*;" : ";");
    return List;
}

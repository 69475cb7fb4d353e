/*
 * Runs selection texts through ParseMlstFactSelection and checks the result in two forms: the list
 * of selected facts, and the feature text, which names all five facts and puts a star after each
 * selected one.
 */
#include "ftp/files/mlst_facts.h"

#include <gtest/gtest.h>

namespace {

TEST(MlstFacts, SelectionOfOptsMlstInServingOrder) {
    struct Case {
        const char* text;
        const char* selected;
        const char* feature;
    };
    const Case cases[] = {
        {"type;size;perm;create;modify;", "type;size;perm;create;modify;",
         "type*;size*;perm*;create*;modify*;"},
        {"size;type;", "type;size;", "type*;size*;perm;create;modify;"},
        {"Modify;TYPE", "type;modify;", "type*;size;perm;create;modify*;"}, // any case, last ";"
        {" size ; perm;", "size;perm;", "type;size*;perm*;create;modify;"},
        {"size;unique;lang;", "size;", "type;size*;perm;create;modify;"}, // unknown ones ignored
        {"unique;", "", "type;size;perm;create;modify;"},
        {"", "", "type;size;perm;create;modify;"},
        {";;", "", "type;size;perm;create;modify;"},
        {"sizes;typ;", "", "type;size;perm;create;modify;"}, // whole names only
    };
    for (const auto& [text, selected, feature] : cases) {
        SCOPED_TRACE(std::string("OPTS MLST ") + text);
        const TMlstFacts facts = ParseMlstFactSelection(text);
        // The order asked for is not kept: "size;type;" comes back as "type;size;". A text with no
        // known name gives an empty list here, while the feature text still names every fact,
        // without stars.
        EXPECT_EQ(MlstFactList(facts), selected);
        EXPECT_EQ(MlstFeatureFacts(facts), feature);
    }
    EXPECT_EQ(MlstFactList(TMlstFacts::All()), "type;size;perm;create;modify;");
    EXPECT_EQ(MlstFactList(TMlstFacts::None()), "");
}

} // namespace

#include "ftp/files/listing_argument.h"

#include <gtest/gtest.h>

namespace {

TEST(ListingArgument, LeadingOptionsAreTakenOffThePath) {
    struct Case {
        const char* params;
        bool showHidden;
        const char* path;
    };
    const Case cases[] = {
        {"", false, ""},
        {"sub", false, "sub"},
        {"-a", true, ""}, // wget -m
        {"-l", false, ""},
        {"-la", true, ""},
        {"-al", true, ""},
        {"-AL", true, ""},
        {"-A", true, ""},
        {"-R", false, ""}, // accepted, and not recursive
        {"-1", false, ""},
        {"-l -a sub", true, "sub"},
        {"-la   my dir ", true, "my dir "}, // blanks inside and after a path are the name's
        {"  -l  sub", false, "sub"},
        {"sub -a", false, "sub -a"}, // options come first only
        {"-x.txt", false, "-x.txt"}, // a name: options hold letters and digits only
        {"-", false, "-"},           // a bare dash is a name
        {"--all", false, "--all"},   // so is a long option
        {"-l/sub", false, "-l/sub"}, // a path that begins with a dash
        {"*.txt", false, "*.txt"},
    };
    for (const auto& [params, showHidden, path] : cases) {
        SCOPED_TRACE(std::string("params: '") + params + "'");
        const TListingArgument argument = ParseListingArgument(params);
        EXPECT_EQ(argument.ShowHidden, showHidden);
        EXPECT_EQ(argument.Path, path);
    }
}

TEST(ListingArgument, NlstPrefixIsThePathTheClientGave) {
    struct Case {
        const char* path;
        bool namesFolder;
        const char* prefix;
    };
    const Case cases[] = {
        {"", true, ""},
        {"d", true, "d/"},
        {"d/sub/", true, "d/sub/"},
        {"d\\sub", true, "d/sub/"}, // the argument arrives with "\"; the client reads "/"
        {"/", true, "/"},
        {"/C:/TEMP/d", true, "/C:/TEMP/d/"},
        {"C:", true, "C:"}, // drive-relative: "C:name" names the same file again
        {"d/sub/f.txt", false, "d/sub/"},
        {"f.txt", false, ""},
        {"*.txt", false, ""},
        {"d/*.txt", false, "d/"},
        {"C:f.txt", false, "C:"},
    };
    for (const auto& [path, namesFolder, prefix] : cases) {
        SCOPED_TRACE(std::string("path: '") + path + "'");
        EXPECT_EQ(NlstNamePrefix(path, namesFolder), prefix);
    }
}

} // namespace

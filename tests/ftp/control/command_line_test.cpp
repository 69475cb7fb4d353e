/*
 * Checks the text helpers of the control connection without a server: the Telnet filter followed
 * by the split into keyword and parameters, then trimming and reply formatting. The split cases
 * come from a table whose rows also name their tests.
 */
#include "ftp/control/command_line.h"
#include "ftp/control/ftp_text.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* Name;
    std::string Line; // as received, before the Telnet filter
    std::string Keyword;
    std::string Params;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, KeywordAndParams) {
    // The filter has to run first, or a Telnet command would cut the keyword: "NO\xff\xf4OP x"
    // becomes "NOOP x" and only then splits into NOOP and x.
    auto Parts = SplitCommandLine(RemoveTelnetControls(GetParam().Line));
    EXPECT_EQ(Parts.Keyword, GetParam().Keyword);
    EXPECT_EQ(Parts.Params, GetParam().Params);
}

// Some literals are broken after \xff because a hex escape takes in the hex digits that follow, so
// "\xffb" would not be \xff and then b.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(SplitCase{"LowerCase", "noop", "NOOP", ""},
                      SplitCase{"LeadingBlanksGoTrailingStay", " \t NOOP \t a b  ", "NOOP",
                                "a b  "},
                      SplitCase{"KeywordEndsAtNonAlnum", "CWD/dir", "CWD", "/dir"},
                      SplitCase{"DigitsBelongToTheKeyword", "md5 x", "MD5", "x"},
                      SplitCase{"Empty", "", "", ""}, SplitCase{"NoKeyword", "  !x y", "", "!x y"},
                      SplitCase{"IacPairKeepsOne",
                                "NOOP a\xff\xff"
                                "b",
                                "NOOP",
                                "a\xff"
                                "b"},
                      SplitCase{"IacCommandGoes", "NO\xff\xf4OP x", "NOOP", "x"},
                      SplitCase{"IacAtTheEnd", "NOOP x\xff", "NOOP", "x"},
                      SplitCase{"ParamsKeepInnerBlanks", "STOR  a  b", "STOR", "a  b"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FtpText, TrimRemovesBlanksAndControlCharactersAtBothEnds) {
    EXPECT_EQ(TrimBlanks(" \t\r alice \x01"), "alice");
    EXPECT_EQ(TrimBlanks("a b"), "a b");
    EXPECT_EQ(TrimBlanks(" \t "), "");
}

TEST(FtpText, FormatReplySubstitutesInOrder) {
    EXPECT_EQ(FormatReply("227 (%d,%d) %s.", {"195", "81", "x"}), "227 (195,81) x.");
    // An inserted argument is not scanned again, so the %s inside "a%sb" stays, and a lone % at
    // the end is copied as it is.
    EXPECT_EQ(FormatReply("200 '%s' 100%", {"a%sb"}), "200 'a%sb' 100%");
}

} // namespace

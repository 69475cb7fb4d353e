/*
 * Edits TOML text in memory with WithAccount and WithoutAccount and checks the result in two ways.
 * Parsing it again with toml++ shows what the accounts now mean, while plain text searches show
 * that comments and neighbouring lines survived. The tables cover adding, changing and deleting an
 * account, the switch between an account's plain and table forms, and the edits that must be
 * refused with EAccountsFile.
 */
#include "app/accounts_file.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <toml++/toml.h>

namespace dualserv {
namespace {

// Gives the accounts as user to hash. A text without [ftp.accounts] gives an empty map, and an
// account in table form shows up as "<not a string>", so an unwanted change of form fails a
// comparison.
std::map<std::string, std::string> AccountsIn(const std::string& text) {
    const toml::table document = toml::parse(text, std::string_view("test.toml"));
    std::map<std::string, std::string> accounts;
    if (const auto* table = document["ftp"]["accounts"].as_table())
        for (auto&& [user, hash] : *table)
            accounts[std::string(user.str())] = hash.value_or(std::string("<not a string>"));
    return accounts;
}

// deleteAccount chooses both the edit and the user: true deletes "bob smith", false sets "carol"
// to "$y$new". commentsKept is false where the edit has to rewrite the line that carries the
// comment.
struct TEditCase {
    const char* name;
    std::string before;
    bool deleteAccount;
    std::map<std::string, std::string> accountsAfter;
    bool commentsKept;
};

// The [http] section stands after the accounts on purpose: a new account put at the end of the
// text would become a key of http and be missing from AccountsIn. "bob smith" needs its quotes
// because of the blank.
const std::string Commented = "# my server\n"
                              "[ftp]\n"
                              "port = 2121 # not 21\n"
                              "\n"
                              "[ftp.accounts] # who may log in\n"
                              "alice = \"$1$old\" # since May\n"
                              "\"bob smith\" = \"$1$bob\"\n"
                              "\n"
                              "[http]\n"
                              "port = 8080\n";

TEST(AccountsFile, EditsKeepEverythingElse) {
    const TEditCase cases[] = {
        {"add to an empty file", "", false, {{"carol", "$y$new"}}, true},
        {"add to a file without accounts",
         "# keep me\n[ftp]\nport = 21",
         false,
         {{"carol", "$y$new"}},
         true},
        {"add beside others",
         Commented,
         false,
         {{"alice", "$1$old"}, {"bob smith", "$1$bob"}, {"carol", "$y$new"}},
         true},
        {"change a password",
         Commented,
         false,
         {{"alice", "$1$old"}, {"bob smith", "$1$bob"}, {"carol", "$y$new"}},
         true},
        {"delete a quoted name", Commented, true, {{"alice", "$1$old"}}, true},
        {"inline table is rewritten",
         "ftp = { accounts = { alice = \"$1$a\" } } # gone\n",
         false,
         {{"alice", "$1$a"}, {"carol", "$y$new"}},
         false},
    };
    for (const TEditCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string user = row.deleteAccount ? "bob smith" : "carol";
        const std::string after = row.deleteAccount
                                      ? WithoutAccount(row.before, "test.toml", user)
                                      : WithAccount(row.before, "test.toml", user, {"$y$new"});
        EXPECT_EQ(AccountsIn(after), row.accountsAfter) << after;
        // A comment must be in both texts or in neither, so one list serves rows with different
        // comments: "# keep me" occurs only in the row without accounts, and for the empty file
        // none may appear.
        if (row.commentsKept) {
            for (const char* comment :
                 {"# my server", "# not 21", "# who may log in", "# since May", "# keep me"})
                EXPECT_EQ(row.before.find(comment) == std::string::npos,
                          after.find(comment) == std::string::npos)
                    << comment << " in\n"
                    << after;
        }
        if (row.before == Commented) {
            // A port that is missing or has moved to another table reads as 0 and fails too.
            EXPECT_EQ(toml::parse(after, std::string_view("t"))["http"]["port"].value_or(0), 8080);
        }
    }
}

// The search text runs from the name through the comment to the line feed, so a change to the
// spacing or the loss of the comment fails as well as a wrong hash.
TEST(AccountsFile, ChangingAPasswordReplacesOnlyTheHash) {
    const std::string after = WithAccount(Commented, "test.toml", "alice", {"$y$changed"});
    EXPECT_NE(after.find("alice = \"$y$changed\" # since May\n"), std::string::npos) << after;
    EXPECT_EQ(AccountsIn(after).at("alice"), "$y$changed");
}

// A home or read-only access turns the line into the table form, in place and with its
// comment; what a later change does not name (a new password) stays as the account had it.
TEST(AccountsFile, TableFormKeepsWhatIsNotChanged) {
    // Puts an account into one comparable string: "hash (plain)" for the plain form, otherwise
    // "hash home rw" or "hash home ro". A missing home reads as "-" and a missing write as rw.
    const auto fields = [](const std::string& text) {
        const toml::table document = toml::parse(text, std::string_view("t"));
        // The view points into document, so the lambda returns a string built from it and not the
        // view.
        const toml::node_view alice = document["ftp"]["accounts"]["alice"];
        return alice.is_string() ? alice.value_or(std::string()) + " (plain)"
                                 : alice["hash"].value_or(std::string()) + " " +
                                       alice["home"].value_or(std::string("-")) + " " +
                                       (alice["write"].value_or(true) ? "rw" : "ro");
    };
    // The steps build on each other and their order matters: an empty before means the text the
    // previous step left. nullopt keeps what the account had, while an empty home goes back to the
    // default. So the last step, with write already true from the third, has nothing left to store
    // but the hash, and the account returns to the plain form.
    const struct {
        const char* name;
        TAccountUpdate update;
        std::string before;
        std::string expected;
    } steps[] = {
        {"home and read-only", {"$y$a", "C:\\alice\\", false}, Commented, "$y$a C:\\alice\\ ro"},
        {"new password keeps them",
         {"$y$b", std::nullopt, std::nullopt},
         "",
         "$y$b C:\\alice\\ ro"},
        {"write again", {"$y$c", std::nullopt, true}, "", "$y$c C:\\alice\\ rw"},
        {"default home again", {"$y$d", "", std::nullopt}, "", "$y$d (plain)"},
    };
    std::string text;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        text = WithAccount(step.before.empty() ? text : step.before, "test.toml", "alice",
                           step.update);
        EXPECT_EQ(fields(text), step.expected) << text;
        // Checked after each step, so the comment has to survive the way into the table form and
        // the way back.
        EXPECT_NE(text.find("# since May\n"), std::string::npos) << "comment lost:\n" << text;
        EXPECT_EQ(AccountsIn(text).at("bob smith"), "$1$bob");
    }
}

TEST(AccountsFile, RefusesWhatItCannotChange) {
    const struct {
        const char* name;
        std::string text;
        bool deleteAccount;
        std::string messagePart;
    } cases[] = {
        {"unknown account", Commented, true, "no FTP account 'carol'"},
        {"broken file", "[ftp\nport = 1\n", false, "test.toml:1:"},
        {"ftp is no table", "ftp = 3\n", false, "'ftp' is not a table"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            if (row.deleteAccount)
                (void)WithoutAccount(row.text, "test.toml", "carol");
            else
                (void)WithAccount(row.text, "test.toml", "carol", {"$y$secret-hash"});
            // This failure does not end the test, so the remaining rows still run. An exception of
            // another type is not caught here and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const EAccountsFile& error) {
            EXPECT_NE(std::string(error.what()).find(row.messagePart), std::string::npos)
                << error.what();
            // Whatever the reason, the message must also tell the user that the file is as it was.
            EXPECT_NE(std::string(error.what()).find("nothing was changed"), std::string::npos);
        }
    }
}

} // namespace
} // namespace dualserv

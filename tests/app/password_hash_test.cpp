/*
 * Checks the password functions against each other and against fixed hashes. The first test hashes
 * one password twice and verifies both results; the second feeds PasswordMatches stored strings of
 * other methods and strings that are no usable hash.
 */
#include "app/password_hash.h"

#include <gtest/gtest.h>

namespace dualserv {
namespace {

TEST(PasswordHash, NewHashesAreSaltedYescrypt) {
    const std::string first = HashPassword("s3cret pass");
    const std::string second = HashPassword("s3cret pass");
    // rfind with position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(first.rfind("$y$", 0), 0u) << first;
    // The same password must give different strings, yet both verify below, because the salt is
    // part of the stored string.
    EXPECT_NE(first, second) << "no salt";
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    EXPECT_TRUE(PasswordMatches("s3cret pass", first));
    EXPECT_TRUE(PasswordMatches("s3cret pass", second));
}

TEST(PasswordHash, ChecksAgainstStoredHashesOfAnyMethod) {
    // "secret" hashed by `mkpasswd -m md5crypt -S saltsalt` and `-m sha512crypt -S saltsalt`.
    const std::string md5 = "$1$saltsalt$9xy1btjgzLYfb7hivXtC//";
    const std::string sha512 = "$6$saltsalt$TVLlQcbpFVof5W3Yz4DTP6gRstiNuHwwTt6GLc1E5n0U0aDehy0S5k"
                               "nV8wiOQSpT0Y77vwPZN.Pq.H91p5hVO1";
    // The locked row uses the right password, so the "!" in front of the hash must be enough to
    // refuse it. Strings that are no hash must give false; an exception would fail the test.
    const struct {
        const char* name;
        std::string password;
        std::string stored;
        bool matches;
    } cases[] = {
        {"md5crypt", "secret", md5, true},
        {"md5crypt wrong password", "Secret", md5, false},
        {"sha512crypt", "secret", sha512, true},
        {"prefix of the password", "secre", sha512, false},
        {"empty stored hash", "", "", false},
        {"locked account", "secret", "!" + md5, false},
        {"star entry", "secret", "*", false},
        {"garbage stored hash", "secret", "not a hash", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(PasswordMatches(row.password, row.stored), row.matches);
    }
}

} // namespace
} // namespace dualserv

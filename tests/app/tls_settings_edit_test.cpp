/*
 * Runs WithTlsFiles on settings texts held in memory and examines the text it returns. Edited
 * fixes the file name and both PEM paths, so a case supplies only the text to change. A result is
 * compared literally where a row gives one, then parsed again to check the values, which also
 * covers texts that are written anew. Texts that cannot be edited must end in an ESettingsFile.
 */
#include "app/settings_problems.h"
#include "app/tls_settings_edit.h"

#include <gtest/gtest.h>
#include <string>
#include <toml++/toml.h>

namespace dualserv {
namespace {

constexpr const char* kCertificate = "/etc/dualserv/cert.pem";
constexpr const char* kKey = "/etc/dualserv/key.pem";

std::string Edited(const std::string& text) {
    return WithTlsFiles(text, "test.toml", kCertificate, kKey);
}

// Each form [tls] may have in the file: the result names the two files and keeps every other
// value; where a line edit is safe, the text around stays as it was, comments included.
TEST(TlsSettingsEdit, SetsBothFilesInEveryForm) {
    const struct {
        const char* name;
        std::string text;
        std::string expected; // empty: the text is written anew, only its values are checked
    } cases[] = {
        {"no file yet", "",
         "[tls]\ncertificate = \"/etc/dualserv/cert.pem\"\n"
         "key = \"/etc/dualserv/key.pem\"\n"},
        {"no [tls] yet", "# mine\n[http]\nport = 8080 # here\n",
         "# mine\n[http]\nport = 8080 # here\n\n[tls]\ncertificate = \"/etc/dualserv/cert.pem\"\n"
         "key = \"/etc/dualserv/key.pem\"\n"},
        {"old files replaced in place",
         "[tls] # ours\ncertificate = \"/old/c.pem\" # chain\nkey = '/old/k.pem'\n\n[http]\nport = "
         "1\n",
         "[tls] # ours\ncertificate = \"/etc/dualserv/cert.pem\" # chain\n"
         "key = \"/etc/dualserv/key.pem\"\n\n[http]\nport = 1\n"},
        {"one of them missing", "[tls]\nkey = \"/old/k.pem\"\n[http]\nport = 1\n",
         "[tls]\nkey = \"/etc/dualserv/key.pem\"\ncertificate = \"/etc/dualserv/cert.pem\"\n"
         "[http]\nport = 1\n"},
        {"inline table", "tls = { key = \"/old/k.pem\" }\n[http]\nport = 1\n", ""},
        {"dotted keys", "tls.key = \"/old/k.pem\"\n[http]\nport = 1\n", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string result = Edited(row.text);
        if (!row.expected.empty()) {
            EXPECT_EQ(result, row.expected);
        }
        // Parsing also shows that the result is still valid TOML. A missing key reads as an empty
        // string and so fails the comparison.
        const toml::table read = toml::parse(result);
        EXPECT_EQ(read["tls"]["certificate"].value_or(std::string()), kCertificate);
        EXPECT_EQ(read["tls"]["key"].value_or(std::string()), kKey);
        const toml::table before = toml::parse(row.text);
        // The rows with [http] all set a port other than 0, so a port lost in the edit reads as 0
        // and is noticed.
        if (before.contains("http")) {
            EXPECT_EQ(read["http"]["port"].value_or(0), before["http"]["port"].value_or(0));
        }
    }
}

TEST(TlsSettingsEdit, RefusesWhatItCannotEdit) {
    // The first text is broken TOML; the second parses, but its tls is a number and cannot hold
    // the two keys.
    for (const std::string text : {"[tls\n", "tls = 3\n"}) {
        SCOPED_TRACE(text);
        try {
            (void)Edited(text);
            ADD_FAILURE() << "no error";
        } catch (const ESettingsFile& error) {
            EXPECT_NE(std::string(error.what()).find("nothing was changed"), std::string::npos)
                << error.what();
        }
    }
}

} // namespace
} // namespace dualserv

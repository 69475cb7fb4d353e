/*
 * Feeds TOML texts to ParseSettings and compares the returned TDualservSettings field by field: a
 * full text first, then small ones whose absent settings take defaults, then faulty ones that must
 * end in an ESettingsFile naming place and reason. LoadSettings is run on files, because it
 * answers a file it cannot use with default settings and a message on a stream, where
 * ParseSettings throws. The last test leads FindSettingsFile and SettingsFileToWrite through a
 * search that depends on environment variables and on which files exist, so its steps must stay in
 * order.
 */
#include "app/settings_loader.h"
#include "app/settings_location.h"
#include "app/settings_problems.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace dualserv {
namespace {

// Where AbsentSettingsTakeTheirDefaults checks a default, the value given here differs from it,
// such as max_clients 5 against 500 or keep_alive false against true. A setting that is not read
// therefore shows up as a mismatch; a new setting needs a non-default value here for the same
// effect.
TEST(SettingsLoader, ReadsEverySetting) {
    // The second argument is only the name that error messages give the text; no file good.toml is
    // created.
    const TDualservSettings settings = ParseSettings(R"(
[ftp]
address = "127.0.0.1"
port = 2121
options = ["CdupHome", "HidePhysicalPath", "CalcMD5OnTheFly"]
max_clients = 5
max_per_ip = 2
login_failure_delay = 0.5
max_login_failures = 0
pasv_port_range_start = 50000
pasv_port_range_size = 100
pasv_ip_addr = "192.0.2.7"
md5_use_thread_file_size = 1048576
login_timeout = 20
idle_timeout = 0
data_timeout = 120
pasv_accept_timeout = 5
transfer_log = "/var/log/dualserv/xferlog"

[ftp.drives]
c = "/srv/c"
D = "/srv/d"

[ftp.accounts]
alice = "$y$hash"
bob = { hash = "$y$bob", home = "d:/shared/../bob", write = false }
carol = { hash = "$y$carol", write = true }

[http]
address = "127.0.0.2"
port = 8080
folder = "/srv/www"
keep_alive = false
keepalive_timeout = 30
max_keepalive_requests = 50
header_timeout = 5
body_timeout = 6
send_timeout = 7
max_connections = 8
max_body = 67108864
access_log = "/var/log/dualserv/access.log"
)",
                                                     "good.toml");
    const TFtpSettings& ftp = settings.Ftp;
    EXPECT_EQ(ftp.Address, "127.0.0.1");
    EXPECT_EQ(ftp.Port, 2121);
    // The names in the file are the enumerators without their ftps prefix. The list replaces the
    // default set and does not add to it: ftpsCwdCheck, on by default, is not listed and must be
    // off.
    EXPECT_EQ(ftp.Options, (TFtpsOptions{ftpsCdupHome, ftpsHidePhysicalPath, ftpsCalcMD5OnTheFly}));
    EXPECT_EQ(ftp.MaxClients, 5);
    EXPECT_EQ(ftp.MaxPerIp, 2);
    // The file gives seconds, with a fraction allowed, and the field keeps finer units: 0.5
    // becomes 500 ms.
    EXPECT_EQ(ftp.LoginFailureDelay, std::chrono::milliseconds(500));
    EXPECT_EQ(ftp.MaxLoginFailures, 0);
    EXPECT_EQ(ftp.PasvPortRangeStart, 50000);
    EXPECT_EQ(ftp.PasvPortRangeSize, 100);
    EXPECT_EQ(ftp.PasvIpAddr, "192.0.2.7");
    EXPECT_EQ(ftp.MD5UseThreadFileSize, 1048576);
    EXPECT_EQ(ftp.LoginTimeout, 20);
    EXPECT_EQ(ftp.IdleTimeout, 0);
    EXPECT_EQ(ftp.DataTimeout, 120);
    EXPECT_EQ(ftp.PasvAcceptTimeout, 5);
    // The key c is written in lower case and must arrive as 'C', so the map has one spelling for
    // each drive.
    EXPECT_EQ(ftp.Drives,
              (std::map<char, std::filesystem::path>{{'C', "/srv/c"}, {'D', "/srv/d"}}));
    // An account is either a bare hash string (alice) or a table (bob, carol); without home and
    // write it gets an empty home and write access. Bob's home is normalised: in d:/shared/../bob
    // the drive letter becomes upper case, the ".." removes "shared", slashes turn into
    // backslashes and one is added at the end, giving D:\bob\. Drive D has to be in [ftp.drives]
    // as well, or the home would be refused.
    EXPECT_EQ(ftp.Accounts,
              (std::map<std::string, TFtpAccount>{{"alice", {"$y$hash", "", true}},
                                                  {"bob", {"$y$bob", "D:\\bob\\", false}},
                                                  {"carol", {"$y$carol", "", true}}}));
    EXPECT_EQ(ftp.TransferLog, "/var/log/dualserv/xferlog");
    EXPECT_EQ(settings.Http.Address, "127.0.0.2");
    EXPECT_EQ(settings.Http.Port, 8080);
    EXPECT_EQ(settings.Http.Folder, "/srv/www");
    EXPECT_FALSE(settings.Http.KeepAlive);
    EXPECT_EQ(settings.Http.KeepAliveTimeout, 30);
    // 64 << 20 is 67108864, the number of bytes written in the text.
    EXPECT_EQ(settings.Http.MaxBody, 64 << 20);
    EXPECT_EQ(settings.Http.MaxKeepAliveRequests, 50);
    EXPECT_EQ(settings.Http.HeaderTimeout, 5);
    EXPECT_EQ(settings.Http.BodyTimeout, 6);
    EXPECT_EQ(settings.Http.SendTimeout, 7);
    EXPECT_EQ(settings.Http.MaxConnections, 8);
    EXPECT_EQ(settings.Http.AccessLog, "/var/log/dualserv/access.log");
}

TEST(SettingsLoader, ReadsTheTlsSettings) {
    // The test creates neither PEM file, so it relies on ParseSettings storing the paths without
    // opening them. The [tls] pair has to be there, since tls = "required" and implicit_tls_port
    // are refused without it.
    const TDualservSettings settings = ParseSettings(R"(
[tls]
certificate = "/etc/dualserv/cert.pem"
key = "/etc/dualserv/key.pem"
[ftp]
tls = "required"
implicit_tls_port = 990
require_tls_session_reuse = false
[http]
https_port = 0
)",
                                                     "tls.toml");
    EXPECT_EQ(settings.Tls.Certificate, "/etc/dualserv/cert.pem");
    EXPECT_EQ(settings.Tls.Key, "/etc/dualserv/key.pem");
    // A policy written in the file is what TlsPolicy returns; its argument decides only when the
    // file gives none, as the next test shows.
    EXPECT_EQ(settings.Ftp.TlsPolicy(true), ftlsRequired);
    EXPECT_EQ(settings.Ftp.ImplicitTlsPort, 990);
    EXPECT_FALSE(settings.Ftp.RequireTlsSessionReuse);
    // An explicit 0 is kept as 0 and stays distinct from an absent https_port, which is nullopt.
    EXPECT_EQ(settings.Http.HttpsPort, 0);
}

TEST(SettingsLoader, TlsIsAllowedWithACertificateAndOffWithout) {
    const TDualservSettings plain = ParseSettings("[ftp]\nport = 21\n", "plain.toml");
    EXPECT_FALSE(plain.Tls.Configured());
    // With no tls line in the file the policy follows the argument, which tells whether there is a
    // certificate: false gives ftlsOff, true gives ftlsAllowed.
    EXPECT_EQ(plain.Ftp.TlsPolicy(false), ftlsOff);
    EXPECT_EQ(plain.Ftp.TlsPolicy(true), ftlsAllowed);
    EXPECT_EQ(plain.Ftp.ImplicitTlsPort, std::nullopt);
    EXPECT_TRUE(plain.Ftp.RequireTlsSessionReuse);
    EXPECT_EQ(plain.Http.HttpsPort, std::nullopt);
}

TEST(SettingsLoader, AbsentSettingsTakeTheirDefaults) {
    // The text has an [ftp] section with one setting and no [http] section at all, so defaults are
    // checked both inside a section that is present and for one that is missing.
    const TDualservSettings settings = ParseSettings("[ftp]\nport = 2121\n", "small.toml");
    EXPECT_EQ(settings.Ftp.Address, "::");
    EXPECT_EQ(settings.Ftp.Options,
              (TFtpsOptions{ftpsCwdCheck, ftpsCdupHome, ftpsHidePhysicalPath}));
    EXPECT_TRUE(settings.Ftp.Accounts.empty());
    EXPECT_EQ(settings.Ftp.MaxClients, 500);
    EXPECT_EQ(settings.Ftp.MaxPerIp, 20);
    EXPECT_EQ(settings.Ftp.LoginFailureDelay, std::chrono::seconds(1));
    EXPECT_EQ(settings.Ftp.MaxLoginFailures, 3);
    // TOML has separate integer and float types, so a delay of 2 takes another path than 0.5 and
    // must be accepted too.
    EXPECT_EQ(ParseSettings("[ftp]\nlogin_failure_delay = 2\n", "whole.toml").Ftp.LoginFailureDelay,
              std::chrono::seconds(2));
    EXPECT_EQ(settings.Ftp.LoginTimeout, 60);
    EXPECT_EQ(settings.Ftp.IdleTimeout, 300);
    EXPECT_EQ(settings.Ftp.DataTimeout, 300);
    EXPECT_EQ(settings.Ftp.PasvAcceptTimeout, 30);
    // Without [ftp.drives] there is still one drive, C, and only the last part of its folder is
    // compared.
    EXPECT_EQ(settings.Ftp.Drives.size(), 1u);
    EXPECT_EQ(settings.Ftp.Drives.at('C').filename(), "C");
    EXPECT_EQ(settings.Http.Port, 80);
    EXPECT_TRUE(settings.Http.KeepAlive);
    EXPECT_EQ(settings.Http.KeepAliveTimeout, 15);
    EXPECT_EQ(settings.Http.MaxKeepAliveRequests, 1000);
    EXPECT_EQ(settings.Http.HeaderTimeout, 30);
    EXPECT_EQ(settings.Http.BodyTimeout, 60);
    EXPECT_EQ(settings.Http.SendTimeout, 60);
    EXPECT_EQ(settings.Http.MaxConnections, 1000);
    EXPECT_EQ(settings.Http.MaxBody, 1 << 20);
    EXPECT_TRUE(settings.Http.AccessLog.empty());
    // An empty list is not the same as an absent one: it switches off the three default options.
    EXPECT_EQ(ParseSettings("[ftp]\noptions = []\n", "none.toml").Ftp.Options, TFtpsOptions{});
}

// Each row holds one mistake and is otherwise valid, so that no other complaint can come first:
// the row with https_port = -1 carries a full [tls] pair, or the missing certificate could be
// reported instead. The nan row matters because nan compares false with both bounds, so a check
// for "below 0 or above 60" would let it through.
TEST(SettingsLoader, ReportsEveryMistakeWithFileLineAndReason) {
    // Positions are line:column, both counted from 1. A wrong value is reported where the value
    // starts, so port = 70000 gives column 8; an unknown key is reported at the key, so prot gives
    // column 1. A bad list entry is reported at the entry itself, column 24 for 'cdupHome', and a
    // missing hash at the account's table.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"broken TOML", "[ftp]\nport = = 3\n", "bad.toml:2:"},
        {"wrong type", "[ftp]\n\nport = \"21\"\n", "bad.toml:3:8: ftp.port: expected an integer"},
        {"port out of range", "[ftp]\nport = 70000\n", "bad.toml:2:8: ftp.port: must lie between"},
        {"unknown option", "[ftp]\noptions = [\"CwdCheck\", \"cdupHome\"]\n",
         "bad.toml:2:24: ftp.options: unknown option 'cdupHome'"},
        {"options not a list", "[ftp]\noptions = \"CwdCheck\"\n", "ftp.options: expected an array"},
        {"unknown setting", "[ftp]\nprot = 21\n", "bad.toml:2:1: ftp.prot: unknown setting"},
        {"unknown section", "[ftpd]\n", "ftpd: unknown setting"},
        {"hash not a string", "[ftp.accounts]\nalice = 1\n", "ftp.accounts.alice: expected a"},
        {"table without hash", "[ftp.accounts]\nalice = { home = \"C:\\\\a\" }\n",
         "bad.toml:2:9: ftp.accounts.alice.hash: expected a crypt(3)"},
        {"unknown account field", "[ftp.accounts]\nalice = { hash = \"$y$\", writ = false }\n",
         "ftp.accounts.alice.writ: unknown setting"},
        {"home without drive", "[ftp.accounts]\nalice = { hash = \"$y$\", home = \"/alice\" }\n",
         "ftp.accounts.alice.home: expected a drive-letter folder"},
        {"home on an unmapped drive",
         "[ftp.accounts]\nalice = { hash = \"$y$\", home = \"Q:\\\\alice\" }\n",
         "ftp.accounts.alice.home: drive Q: is not in [ftp.drives]"},
        {"write not a flag", "[ftp.accounts]\nalice = { hash = \"$y$\", write = \"no\" }\n",
         "ftp.accounts.alice.write: expected true or false"},
        {"negative address limit", "[ftp]\nmax_per_ip = -1\n",
         "bad.toml:2:14: ftp.max_per_ip: must lie between 0 and"},
        {"negative failure limit", "[ftp]\nmax_login_failures = -3\n",
         "ftp.max_login_failures: must lie between 0 and"},
        {"delay not a number", "[ftp]\nlogin_failure_delay = \"1s\"\n",
         "bad.toml:2:23: ftp.login_failure_delay: expected a number of seconds"},
        {"negative delay", "[ftp]\nlogin_failure_delay = -0.5\n",
         "ftp.login_failure_delay: must lie between 0 and 60"},
        {"delay beyond a minute", "[ftp]\nlogin_failure_delay = 61\n",
         "ftp.login_failure_delay: must lie between 0 and 60"},
        {"delay not a number at all", "[ftp]\nlogin_failure_delay = nan\n",
         "ftp.login_failure_delay: must lie between 0 and 60"},
        {"negative timeout", "[ftp]\nidle_timeout = -1\n",
         "bad.toml:2:16: ftp.idle_timeout: must lie between 0 and 86400"},
        {"timeout beyond a day", "[ftp]\npasv_accept_timeout = 86401\n",
         "ftp.pasv_accept_timeout: must lie between 0 and 86400"},
        {"relative transfer log", "[ftp]\ntransfer_log = \"xferlog\"\n",
         "bad.toml:2:16: ftp.transfer_log: expected an absolute file path"},
        {"drive not a letter", "[ftp.drives]\nCD = \"/x\"\n", "'CD' is not a drive letter"},
        {"relative drive root", "[ftp.drives]\nC = \"x\"\n", "ftp.drives.C: expected an absolute"},
        {"http folder type", "[http]\nfolder = 3\n", "http.folder: expected a string"},
        {"keep-alive not a flag", "[http]\nkeep_alive = \"yes\"\n",
         "bad.toml:2:14: http.keep_alive: expected true or false"},
        {"no idle time", "[http]\nkeepalive_timeout = 0\n",
         "bad.toml:2:21: http.keepalive_timeout: must lie between 1 and 86400"},
        {"no requests", "[http]\nmax_keepalive_requests = 0\n",
         "http.max_keepalive_requests: must lie between 1 and"},
        {"negative body cap", "[http]\nmax_body = -1\n",
         "bad.toml:2:12: http.max_body: must lie between 0 and 2147483647"},
        {"access log type", "[http]\naccess_log = true\n", "http.access_log: expected a string"},
        {"no head time", "[http]\nheader_timeout = 0\n",
         "bad.toml:2:18: http.header_timeout: must lie between 1 and 86400"},
        {"body time beyond a day", "[http]\nbody_timeout = 86401\n",
         "http.body_timeout: must lie between 1 and 86400"},
        {"send time not a number", "[http]\nsend_timeout = \"1m\"\n",
         "http.send_timeout: expected an integer"},
        {"no connections", "[http]\nmax_connections = 0\n",
         "http.max_connections: must lie between 1 and"},
        {"ftp not a table", "ftp = 3\n", "bad.toml:1:7: ftp: expected a table"},
        {"unknown tls policy", "[tls]\ncertificate = \"/c\"\nkey = \"/k\"\n[ftp]\ntls = \"yes\"\n",
         "bad.toml:5:7: ftp.tls: expected \"off\", \"allowed\" or \"required\""},
        {"relative certificate", "[tls]\ncertificate = \"cert.pem\"\nkey = \"/k\"\n",
         "tls.certificate: expected an absolute file path"},
        {"certificate without key", "[tls]\ncertificate = \"/c\"\n",
         "tls: expected both a certificate and a key"},
        {"unknown tls setting", "[tls]\nchain = \"/c\"\n", "tls.chain: unknown setting"},
        {"ftps without certificate", "[ftp]\ntls = \"required\"\n",
         "bad.toml:2:7: ftp.tls: needs [tls] certificate and key"},
        {"implicit port without certificate", "[ftp]\nimplicit_tls_port = 990\n",
         "ftp.implicit_tls_port: needs [tls] certificate and key"},
        {"https without certificate", "[http]\nhttps_port = 443\n",
         "http.https_port: needs [tls] certificate and key"},
        {"https port out of range",
         "[tls]\ncertificate = \"/c\"\nkey = \"/k\"\n[http]\nhttps_port = -1\n",
         "http.https_port: must lie between 0 and 65535"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            (void)ParseSettings(row.text, "bad.toml");
            // Reached only when no exception came. ADD_FAILURE does not end the test, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const ESettingsFile& error) {
            // The expected text may stand anywhere in the message, which lets a row leave out the
            // position or the end of the wording.
            EXPECT_NE(std::string(error.what()).find(row.expected), std::string::npos)
                << error.what();
        }
    }
}

// LoadSettings must not throw for a file that is malformed or missing; it returns usable defaults
// and explains itself on the given stream.
TEST(SettingsLoader, UnusableFileFallsBackToNoAccountsAndDefaultOptions) {
    const std::filesystem::path folder = testing::TempDir();
    const std::filesystem::path broken = folder / "broken-settings.toml";
    // The account on the second line is well formed and the error comes only on the third, so this
    // also shows that nothing read before the error is kept. The unnamed stream closes at the end
    // of the statement, which puts the text on disk before LoadSettings reads it.
    std::ofstream(broken) << "[ftp.accounts]\nalice = \"$y$x\"\n[ftp\n";
    for (const auto& file : {broken, folder / "missing-settings.toml"}) {
        SCOPED_TRACE(file.string());
        std::ostringstream errors;
        const TDualservSettings settings = LoadSettings(file, errors);
        EXPECT_TRUE(settings.Ftp.Accounts.empty());
        EXPECT_EQ(settings.Ftp.LoginTimeout, 60);
        EXPECT_EQ(settings.Ftp.IdleTimeout, 300);
        EXPECT_EQ(settings.Ftp.DataTimeout, 300);
        EXPECT_EQ(settings.Ftp.PasvAcceptTimeout, 30);
        EXPECT_EQ(settings.Ftp.Options,
                  (TFtpsOptions{ftpsCwdCheck, ftpsCdupHome, ftpsHidePhysicalPath}));
        // The message has to name the file and say that there are no FTP accounts, since otherwise
        // refused logins would be the first sign of the problem.
        EXPECT_NE(errors.str().find(file.string()), std::string::npos) << errors.str();
        EXPECT_NE(errors.str().find("no FTP accounts"), std::string::npos) << errors.str();
    }
    std::filesystem::remove(broken);
}

TEST(SettingsLocation, SearchOrder) {
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / "dualserv-location-test";
    // Only the folders are made here. The two files come later, one at a time, because each check
    // depends on which of them exists.
    std::filesystem::create_directories(folder / "xdg" / "dualserv");
    const auto fromEnvironment = folder / "from-env.toml";
    const auto userFile = folder / "xdg" / "dualserv" / "dualserv.toml";
    setenv("XDG_CONFIG_HOME", (folder / "xdg").c_str(), 1);
    setenv("DUALSERV_CONFIG", fromEnvironment.c_str(), 1);

    // The given path is returned although the test never creates it, so an explicit choice is not
    // skipped for being missing.
    EXPECT_EQ(FindSettingsFile(std::string("/given.toml")), "/given.toml") << "--config wins";
    EXPECT_NE(FindSettingsFile(std::nullopt), fromEnvironment) << "missing files are skipped";
    // Unlike FindSettingsFile, the search for a file to write accepts the path in DUALSERV_CONFIG
    // before the file exists.
    EXPECT_EQ(SettingsFileToWrite(std::nullopt), fromEnvironment) << "passwd may create it";
    // Now the user file exists and the one from the environment still does not, so the search
    // passes over the latter. Creating them the other way round would hide the user file from this
    // check.
    std::ofstream(userFile) << "";
    EXPECT_EQ(FindSettingsFile(std::nullopt), userFile);
    // With both files present, DUALSERV_CONFIG comes before XDG_CONFIG_HOME.
    std::ofstream(fromEnvironment) << "";
    EXPECT_EQ(FindSettingsFile(std::nullopt), fromEnvironment);

    // The environment belongs to the whole process, so the variables are removed before later
    // tests could search a folder that is gone.
    unsetenv("DUALSERV_CONFIG");
    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace dualserv

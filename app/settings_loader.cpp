/*
 * Turns the TOML settings file into TDualservSettings. LoadSettings reads the text and hands it to
 * ParseSettings, which starts from the defaults and lets one reader per table overwrite what the
 * file names. The readers share one TSettingsProblems: a bad value is noted with its place in the
 * file and reading goes on, so that one run can report several mistakes. Half-read settings are
 * not returned, as ParseSettings throws at the end if a problem was noted. LoadSettings then
 * prints the error and falls back to the defaults, which hold no accounts, so a broken file
 * refuses FTP logins.
 */
#include "app/settings_loader.h"

#include "app/account_home.h"
#include "app/ftp_option_names.h"
#include "app/settings_location.h"
#include "app/settings_problems.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <toml++/toml.h>

namespace dualserv {
namespace {

constexpr int MaxPort = 65535;
// The upper bound for counts and sizes that need no limit of their own beyond fitting an int.
constexpr int MaxInt = std::numeric_limits<int>::max();
constexpr int MaxTimeout = 24 * 60 * 60;    // seconds; beyond a day is a mistake
constexpr double MaxLoginFailureDelay = 60; // seconds; the session waits that long

// Without the key the defaults in `options` stay. With it the array replaces them as a whole, so
// an empty array switches every option off.
void ReadOptions(TSettingsTable& ftp, TFtpsOptions& options) {
    const toml::node* node = ftp.Table().get("options");
    if (node == nullptr)
        return;
    const toml::array* names = node->as_array();
    if (names == nullptr) {
        ftp.Problems().Add(node->source(), ftp.SettingName("options"),
                           "expected an array of option names");
        return;
    }
    // Cleared only once the value is known to be an array; the names found below are then the full
    // set, not additions to the defaults.
    options = {};
    for (const toml::node& item : *names) {
        const auto* name = item.as_string();
        // An item that is not a string and a name that is not known both end up as no option;
        // `name` tells them apart for the message.
        const auto option = name ? FtpOptionByName(name->get()) : std::nullopt;
        if (option)
            options.insert(*option);
        else
            ftp.Problems().Add(item.source(), ftp.SettingName("options"),
                               name ? "unknown option '" + name->get() +
                                          "' (known: " + FtpOptionNameList() + ")"
                                    : std::string("expected an option name"));
    }
}

void ReadDrives(TSettingsTable& ftp, std::map<char, std::filesystem::path>& drives) {
    const toml::table* table = ftp.SubTable("drives");
    if (table == nullptr)
        return;
    // A drives table replaces the default drive C instead of adding to it: a table with only D
    // leaves no C. A file that wants both must name both.
    drives.clear();
    const std::string setting = ftp.SettingName("drives");
    for (auto&& [key, node] : *table) {
        const std::string letter(key.str());
        const auto* folder = node.as_string();
        // The cast to unsigned char matters, as isalpha and toupper are undefined for negative
        // values, which a byte above 0x7F would be where char is signed. Letters are stored in
        // upper case, so the key "d" fills drive 'D'.
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
            ftp.Problems().Add(key.source(), setting, "'" + letter + "' is not a drive letter");
        else if (folder == nullptr || !std::filesystem::path(folder->get()).is_absolute())
            ftp.Problems().Add(node.source(), setting + "." + letter,
                               "expected an absolute folder path");
        else
            drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])))] =
                folder->get();
    }
}

// The table form of an account: { hash = "...", home = "C:\\alice", write = false }.
std::optional<TFtpAccount> ReadAccountTable(TSettingsTable& entry, const TFtpSettings& settings) {
    // Checked first, so that a misspelled field such as "wirte" is reported instead of leaving the
    // account with its default write access unnoticed.
    entry.RejectUnknown({"hash", "home", "write"});
    TFtpAccount account;
    const toml::node* hash = entry.Table().get("hash");
    // The hash is the one field an account cannot do without. No account is returned without it,
    // while a bad home is only noted; either way the noted problem keeps the whole file from being
    // used.
    if (hash == nullptr || !hash->is_string()) {
        entry.Problems().Add(hash ? hash->source() : entry.Table().source(),
                             entry.SettingName("hash"), "expected a crypt(3) password hash string");
        return std::nullopt;
    }
    account.Hash = hash->as_string()->get();
    std::string home;
    entry.ReadString("home", home);
    // A missing and an empty home are the same: account.Home stays empty, which stands for the
    // engine's default home.
    if (!home.empty()) {
        const auto folder = AccountHomeFolder(home);
        // The lookup cannot give null here, because `home` is non-empty only if the key was read
        // from this table.
        const toml::source_region& where = entry.Table().get("home")->source();
        if (!folder)
            entry.Problems().Add(where, entry.SettingName("home"),
                                 "expected a drive-letter folder such as \"C:\\\\alice\"");
        else if (settings.Drives.count((*folder)[0]) == 0)
            entry.Problems().Add(where, entry.SettingName("home"),
                                 std::string("drive ") + (*folder)[0] + ": is not in [ftp.drives]");
        else
            account.Home = *folder;
    }
    entry.ReadBoolean("write", account.Write);
    return account;
}

// Needs settings.Drives filled already, as an account's home is checked against the drives.
void ReadAccounts(TSettingsTable& ftp, TFtpSettings& settings) {
    const toml::table* table = ftp.SubTable("accounts");
    if (table == nullptr)
        return;
    for (auto&& [user, node] : *table) {
        const std::string setting = ftp.SettingName("accounts." + std::string(user.str()));
        if (const auto* hash = node.as_string()) {
            // The short form, a bare hash string, gives an account with the default home and write
            // access.
            settings.Accounts[std::string(user.str())] = {hash->get(), {}, true};
        } else if (const auto* fields = node.as_table()) {
            TSettingsTable entry(*fields, setting, ftp.Problems());
            // An entry without a usable hash adds no account; the reader has noted the problem by
            // then.
            if (auto account = ReadAccountTable(entry, settings))
                settings.Accounts[std::string(user.str())] = std::move(*account);
        } else {
            ftp.Problems().Add(node.source(), setting,
                               "expected a crypt(3) password hash string or a table "
                               "{ hash = \"...\", home = \"C:\\\\NAME\", write = false }");
        }
    }
}

// An absolute file path, or a problem.
void ReadAbsoluteFile(TSettingsTable& table, std::string_view key, std::filesystem::path& file) {
    std::string text;
    table.ReadString(key, text);
    // An empty string counts as not set, so `file` keeps its value. Past this point the key surely
    // exists, which the lookup for the problem's place relies on.
    if (text.empty())
        return;
    if (!std::filesystem::path(text).is_absolute())
        table.Problems().Add(table.Table().get(key)->source(), table.SettingName(key),
                             "expected an absolute file path");
    else
        file = text;
}

// Without the key the policy stays empty, and TFtpSettings::TlsPolicy later decides by whether
// there is a certificate. An explicit "off" is therefore not the same as leaving the key out.
void ReadTlsPolicy(TSettingsTable& ftp, std::optional<TFtpTlsPolicy>& policy) {
    const toml::node* node = ftp.Table().get("tls");
    if (node == nullptr)
        return;
    static const std::map<std::string, TFtpTlsPolicy> names = {
        {"off", ftlsOff}, {"allowed", ftlsAllowed}, {"required", ftlsRequired}};
    const auto* name = node->as_string();
    // A value of the wrong type is treated as a name not found, so both cases share one message.
    // The match is exact: "Required" is refused.
    const auto found = name ? names.find(name->get()) : names.end();
    if (found == names.end())
        ftp.Problems().Add(node->source(), ftp.SettingName("tls"),
                           "expected \"off\", \"allowed\" or \"required\"");
    else
        policy = found->second;
}

// A port setting that may be left out: then the listener is off.
void ReadOptionalPort(TSettingsTable& table, std::string_view key, std::optional<int>& port) {
    if (table.Table().get(key) == nullptr)
        return;
    // Zero is only a starting value for the read. If the value is refused, the port still ends up
    // set, but the noted problem stops the settings from being returned.
    int value = 0;
    table.ReadInteger(key, value, 0, MaxPort);
    port = value;
}

void ReadFtp(TSettingsTable& ftp, TFtpSettings& settings) {
    // Each key read below must also be in this list, or a valid setting would be reported as
    // unknown.
    ftp.RejectUnknown({"address",
                       "port",
                       "options",
                       "max_clients",
                       "pasv_port_range_start",
                       "pasv_port_range_size",
                       "pasv_ip_addr",
                       "md5_use_thread_file_size",
                       "login_timeout",
                       "idle_timeout",
                       "data_timeout",
                       "pasv_accept_timeout",
                       "drives",
                       "accounts",
                       "transfer_log",
                       "max_per_ip",
                       "login_failure_delay",
                       "max_login_failures",
                       "tls",
                       "implicit_tls_port",
                       "require_tls_session_reuse"});
    ftp.ReadString("address", settings.Address);
    ftp.ReadInteger("port", settings.Port, 0, MaxPort);
    ReadOptions(ftp, settings.Options);
    ftp.ReadInteger("max_clients", settings.MaxClients, 0, MaxInt);
    ftp.ReadInteger("max_per_ip", settings.MaxPerIp, 0, MaxInt);
    ftp.ReadSeconds("login_failure_delay", settings.LoginFailureDelay, 0, MaxLoginFailureDelay);
    ftp.ReadInteger("max_login_failures", settings.MaxLoginFailures, 0, MaxInt);
    ftp.ReadInteger("pasv_port_range_start", settings.PasvPortRangeStart, 0, MaxPort);
    ftp.ReadInteger("pasv_port_range_size", settings.PasvPortRangeSize, 0, MaxPort);
    ftp.ReadString("pasv_ip_addr", settings.PasvIpAddr);
    ftp.ReadInteger("md5_use_thread_file_size", settings.MD5UseThreadFileSize, 0, MaxInt);
    ftp.ReadInteger("login_timeout", settings.LoginTimeout, 0, MaxTimeout);
    ftp.ReadInteger("idle_timeout", settings.IdleTimeout, 0, MaxTimeout);
    ftp.ReadInteger("data_timeout", settings.DataTimeout, 0, MaxTimeout);
    ftp.ReadInteger("pasv_accept_timeout", settings.PasvAcceptTimeout, 0, MaxTimeout);
    // Drives come before accounts: the other way round, homes would be checked against the default
    // drive C alone, and a home on a configured D: would be refused.
    ReadDrives(ftp, settings.Drives);
    ReadAccounts(ftp, settings);
    ReadAbsoluteFile(ftp, "transfer_log", settings.TransferLog);
    ReadTlsPolicy(ftp, settings.Tls);
    ReadOptionalPort(ftp, "implicit_tls_port", settings.ImplicitTlsPort);
    ftp.ReadBoolean("require_tls_session_reuse", settings.RequireTlsSessionReuse);
}

void ReadHttp(TSettingsTable& http, THttpSettings& settings) {
    http.RejectUnknown({"address", "port", "folder", "keep_alive", "keepalive_timeout",
                        "max_keepalive_requests", "header_timeout", "body_timeout", "send_timeout",
                        "max_connections", "max_body", "access_log", "https_port"});
    http.ReadString("address", settings.Address);
    http.ReadInteger("port", settings.Port, 0, MaxPort);
    // The folder and the access log are read as plain text, so unlike the transfer log they are
    // not checked for being absolute. Left out, they become empty paths, which is also their
    // default.
    std::string folder;
    http.ReadString("folder", folder);
    settings.Folder = folder;
    http.ReadBoolean("keep_alive", settings.KeepAlive);
    // The HTTP timeouts start at 1, so 0 cannot switch one off as it does for the FTP session
    // timeouts.
    http.ReadInteger("keepalive_timeout", settings.KeepAliveTimeout, 1, MaxTimeout);
    http.ReadInteger("max_keepalive_requests", settings.MaxKeepAliveRequests, 1, MaxInt);
    http.ReadInteger("header_timeout", settings.HeaderTimeout, 1, MaxTimeout);
    http.ReadInteger("body_timeout", settings.BodyTimeout, 1, MaxTimeout);
    http.ReadInteger("send_timeout", settings.SendTimeout, 1, MaxTimeout);
    http.ReadInteger("max_connections", settings.MaxConnections, 1, MaxInt);
    http.ReadInteger("max_body", settings.MaxBody, 0, MaxInt);
    std::string accessLog;
    http.ReadString("access_log", accessLog);
    settings.AccessLog = accessLog;
    ReadOptionalPort(http, "https_port", settings.HttpsPort);
}

void ReadTls(TSettingsTable& tls, TTlsSettings& settings) {
    tls.RejectUnknown({"certificate", "key"});
    ReadAbsoluteFile(tls, "certificate", settings.Certificate);
    ReadAbsoluteFile(tls, "key", settings.Key);
    // Both or neither: a certificate alone gives false != true and is a problem. A relative path
    // is left empty by the reader, so it can cause this second message too.
    if (settings.Certificate.empty() != settings.Key.empty())
        tls.Problems().Add(tls.Table().source(), "tls", "expected both a certificate and a key");
}

// TLS settings of the servers that cannot work without a certificate.
void CheckTlsNeeds(const toml::table& document, const TDualservSettings& settings,
                   TSettingsProblems& problems) {
    if (settings.Tls.Configured())
        return;
    // The key's node is looked up only when `used` is true. All three settings are empty by
    // default and get a value only from a key in the document, so the node then exists. Giving one
    // of them a default would make this dereference null.
    const auto need = [&](const char* path, bool used) {
        if (used)
            problems.Add(document.at_path(path).node()->source(), path,
                         "needs [tls] certificate and key");
    };
    // Both "allowed" and "required" need a certificate when written out. A missing key counts as
    // off here, so a file that says nothing about TLS passes.
    need("ftp.tls", settings.Ftp.Tls.value_or(ftlsOff) != ftlsOff);
    need("ftp.implicit_tls_port", settings.Ftp.ImplicitTlsPort.has_value());
    need("http.https_port", settings.Http.HttpsPort.has_value());
}

} // namespace

// `fileName` only labels the messages; the text is parsed as given and no file is opened here.
TDualservSettings ParseSettings(std::string_view text, std::string_view fileName) {
    toml::table document;
    try {
        document = toml::parse(text, fileName);
    } catch (const toml::parse_error& error) {
        // A syntax error leaves no document to go on with, so it is thrown at once, as
        // FILE:LINE:COLUMN: description.
        std::ostringstream message;
        message << fileName << ":" << error.source().begin.line << ":"
                << error.source().begin.column << ": " << error.description();
        throw ESettingsFile(message.str());
    }
    // Reading on top of the defaults means that an absent table or key needs no handling: an empty
    // document gives exactly the defaults.
    TDualservSettings settings = DefaultSettings();
    TSettingsProblems problems{std::string(fileName)};
    TSettingsTable root(document, "", problems);
    root.RejectUnknown({"ftp", "http", "tls"});
    if (const toml::table* ftp = root.SubTable("ftp")) {
        TSettingsTable table(*ftp, "ftp", problems);
        ReadFtp(table, settings.Ftp);
    }
    if (const toml::table* http = root.SubTable("http")) {
        TSettingsTable table(*http, "http", problems);
        ReadHttp(table, settings.Http);
    }
    if (const toml::table* tls = root.SubTable("tls")) {
        TSettingsTable table(*tls, "tls", problems);
        ReadTls(table, settings.Tls);
    }
    // Runs after the three tables, since it compares the FTP and HTTP settings with the [tls]
    // table, wherever that stands in the file.
    CheckTlsNeeds(document, settings, problems);
    problems.ThrowIfAny();
    return settings;
}

std::string ReadSettingsText(const std::filesystem::path& file) {
    std::error_code ignored;
    // On Linux a folder can be opened for reading and fails only at the read, so it is caught by
    // name first. The error code is ignored because a missing file gives false here and is
    // reported by the open below.
    if (std::filesystem::is_directory(file, ignored))
        throw ESettingsFile(file.string() + ": cannot be read: it is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ESettingsFile(file.string() + ": cannot be read: " + std::strerror(errno));
    std::ostringstream text;
    // An empty file inserts nothing, which sets the fail bit of `text` and not of `in`; the result
    // is then an empty string, not an error.
    text << in.rdbuf();
    if (in.bad())
        throw ESettingsFile(file.string() + ": cannot be read: " + std::strerror(errno));
    return text.str();
}

// A missing or unusable file is reported on `errors` and answered with the defaults, so the caller
// gets complete settings in both cases. Only ESettingsFile is handled; other exceptions pass
// through.
TDualservSettings LoadSettings(const std::optional<std::filesystem::path>& file,
                               std::ostream& errors) {
    if (!file) {
        errors << "dualserv: no settings file found; no FTP accounts: every FTP login is refused."
               << " Add one with: dualserv passwd USER\n";
        return DefaultSettings();
    }
    try {
        return ParseSettings(ReadSettingsText(*file), file->string());
    } catch (const ESettingsFile& error) {
        errors << error.what() << "\n"
               << "dualserv: settings in " << file->string()
               << " not used: no FTP accounts (every FTP login is refused), default options ("
               << FtpOptionNames(TFtpSettings::DefaultFtpOptions()) << ")\n";
        // The defaults replace the whole file, valid parts included: its ports, folders and TLS
        // settings are dropped along with its accounts.
        return DefaultSettings();
    }
}

} // namespace dualserv

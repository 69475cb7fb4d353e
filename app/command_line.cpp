/*
 * Describes the options and the passwd and cert subcommands to CLI11, bound to the fields of one
 * result that parsing fills in. What does not map straight onto a field is caught in local flags
 * and turned into Write and Action after the parse.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

namespace dualserv {

TCommandLine ParseCommandLine(int argc, char** argv) {
    TCommandLine result;
    CLI::App app{"dualserv: an FTP server and an HTTP server in one process"};
    // A value given twice: the last one counts, as scripts that append options expect.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Options added from here on, those of the subcommands included, take over the default set
    // above, so it has to come first.
    app.set_version_flag("--version", "dualserv 1.0");

    app.add_option("--config", result.ConfigFile, "Settings file (TOML)");
    app.add_flag("--headless", result.Headless, "Run without the window; log to standard output");
    // The ports stay unset when not given, which keeps an explicit 0 distinct from no option.
    app.add_option("--ftp-port", result.FtpPort, "FTP port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--http-port", result.HttpPort, "HTTP port (0: any free port)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--https-port", result.HttpsPort,
                   "HTTPS port (0: any free port; needs [tls] certificate and key)")
        ->check(CLI::Range(0, 65535));
    app.add_option("--http-folder", result.HttpFolder, "Folder served over HTTP");

    CLI::App* passwd = app.add_subcommand(
        "passwd", "Add an FTP account, change its password, or delete it with --delete");
    // Fills the same field as the main --config, so the option may stand before or after the
    // subcommand name.
    passwd->add_option("--config", result.ConfigFile, "Settings file (TOML) to change");
    bool deleteAccount = false;
    passwd->add_flag("--delete", deleteAccount, "Delete the account instead");
    passwd->add_option("USER", result.UserName, "FTP user name")->required();
    passwd->add_option("--home", result.Home,
                       "The account's home, a drive-letter folder such as 'C:\\alice'");
    bool readOnly = false;
    bool readWrite = false;
    CLI::Option* readOnlyFlag =
        passwd->add_flag("--read-only", readOnly, "The account may not change files");
    passwd->add_flag("--read-write", readWrite, "The account may change files again")
        ->excludes(readOnlyFlag);

    CLI::App* cert = app.add_subcommand(
        "cert", "Make a self-signed certificate and key for HTTPS and set them in the settings");
    cert->add_option("--config", result.ConfigFile, "Settings file (TOML) to change");
    cert->add_option("HOST", result.CertificateHost,
                     "Host name or IP address the certificate is for (default: this machine's)");
    cert->add_flag("--force", result.Force, "Replace an existing cert.pem and key.pem");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Requests for help and the version arrive as ParseError too; exit prints the matching
        // text and gives the process exit code.
        std::exit(app.exit(error));
    }
    // With neither flag Write stays empty and the account keeps its access; excludes rules out
    // both at once, so readWrite alone tells which was given.
    if (readOnly || readWrite)
        result.Write = readWrite;
    if (cert->parsed())
        result.Action = TCommandLine::TAction::MakeCertificate;
    if (passwd->parsed())
        result.Action = deleteAccount ? TCommandLine::TAction::DeleteAccount
                                      : TCommandLine::TAction::SetPassword;
    return result;
}

} // namespace dualserv

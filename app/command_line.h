#pragma once

#include <optional>
#include <string>

namespace dualserv {

// What the user asked for on the command line.
struct TCommandLine {
    enum class TAction { RunServers, SetPassword, DeleteAccount, MakeCertificate };

    TAction Action = TAction::RunServers;
    std::optional<std::string> ConfigFile;
    bool Headless = false;
    std::optional<int> FtpPort;
    std::optional<int> HttpPort;
    std::optional<int> HttpsPort;
    std::optional<std::string> HttpFolder;
    std::string UserName;            // passwd only
    std::optional<std::string> Home; // passwd: --home
    std::optional<bool> Write;       // passwd: --read-only (false), --read-write (true)
    std::string CertificateHost;     // cert only; empty: this machine's host name
    bool Force = false;              // cert: replace existing files
};

// Parses argv. Prints help or a usage error and ends the process the way CLI11 does (exit code 0
// for --help, 106 or the like for errors), so that callers see only valid command lines.
TCommandLine ParseCommandLine(int argc, char** argv);

} // namespace dualserv

#pragma once

#include "ftp/control/ftp_types.h"
#include "ftp/control/session_limits.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace dualserv::tls {
class TServerContext;
}

namespace dualserv {

// One FTP account of the settings.
struct TFtpAccount {
    std::string Hash; // crypt(3) hash of the password
    // The account's home, a drive-letter folder ("C:\\alice"); empty: the engine's default home.
    std::string Home;
    bool Write = true; // false: every command that changes files is refused

    bool operator==(const TFtpAccount&) const = default;
};

// The settings of the FTP server, as the settings file gives them or by default.
struct TFtpSettings {
    std::string Address = "::"; // IPv6 and IPv4 clients alike

    int Port = 21; // 0: any free port
    TFtpsOptions Options = DefaultFtpOptions();
    int MaxClients = 500; // 0: no limit
    int MaxPerIp = 20;    // sessions of one client address; 0: no limit
    std::chrono::milliseconds LoginFailureDelay{1000}; // before the reply to a refused PASS
    int MaxLoginFailures = 3; // refused PASS, then the session closes; 0: no limit
    int PasvPortRangeStart = 0;
    int PasvPortRangeSize = 0;
    std::string PasvIpAddr;
    int MD5UseThreadFileSize = 0;
    // Session timeouts in seconds; 0: off.
    int LoginTimeout = DefaultLoginTimeout;
    int IdleTimeout = DefaultIdleTimeout;
    int DataTimeout = DefaultDataTimeout;
    int PasvAcceptTimeout = DefaultPasvAcceptTimeout;
    // Host folder behind each drive letter (upper case).
    std::map<char, std::filesystem::path> Drives;
    // User name -> account. Empty: every login is refused.
    std::map<std::string, TFtpAccount> Accounts;
    // File that gets one line per upload and download (xferlog format); empty: none.
    std::filesystem::path TransferLog;
    // AUTH TLS and PROT P: off without a certificate, allowed with one, unless set.
    std::optional<TFtpTlsPolicy> Tls;
    // A port whose sessions are TLS from the first byte (implicit FTPS); none: off.
    std::optional<int> ImplicitTlsPort;
    // A PROT P data connection must resume its control connection's TLS session.
    bool RequireTlsSessionReuse = true;
    // The loaded [tls] certificate and key (LoadTlsContext); null: no TLS.
    std::shared_ptr<tls::TServerContext> TlsContext;

    // The policy in force: the setting, or the default for whether a certificate is set.
    TFtpTlsPolicy TlsPolicy(bool haveCertificate) const;

    static TFtpsOptions DefaultFtpOptions();
};

struct THttpSettings {
    std::string Address = "0.0.0.0";
    int Port = 80;
    std::filesystem::path Folder; // empty: the folder of the program file
    bool KeepAlive = true;
    int KeepAliveTimeout = 15; // seconds a kept connection may stay idle
    int MaxKeepAliveRequests = 1000;
    int HeaderTimeout = 30; // seconds for a whole request head
    int BodyTimeout = 60;   // seconds for a request body
    int SendTimeout = 60;   // seconds an answer may wait for a client that takes no byte
    int MaxConnections = 1000;
    int MaxBody = 1 << 20;           // bytes of a request body; more gets 413
    std::filesystem::path AccessLog; // empty: none
    std::optional<int> HttpsPort;    // an HTTPS listener beside the HTTP one; none: off
    // The loaded [tls] certificate and key (LoadTlsContext); null: no TLS.
    std::shared_ptr<tls::TServerContext> TlsContext;
};

// The certificate chain and key both TLS servers use; empty: no TLS.
struct TTlsSettings {
    std::filesystem::path Certificate;
    std::filesystem::path Key;

    bool Configured() const { return !Certificate.empty(); }
};

struct TDualservSettings {
    TFtpSettings Ftp;
    THttpSettings Http;
    TTlsSettings Tls;
};

// Settings with every default, as when no settings file exists. The home of drive C: is
// $XDG_DATA_HOME/dualserv/C (by default ~/.local/share/dualserv/C).
TDualservSettings DefaultSettings();

} // namespace dualserv

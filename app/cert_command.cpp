#include "app/cert_command.h"

#include "app/atomic_file.h"
#include "app/settings_location.h"
#include "app/settings_text.h"
#include "app/tls_settings_edit.h"
#include "platform/tls/self_signed.h"

#include <array>
#include <iostream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace dualserv {
namespace {

// Long enough to be set up once; browsers refuse certificates valid for longer.
constexpr int kCertificateDays = 825;

class ECertificateFiles : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ThisHostName() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        throw ECertificateFiles(
            "cannot tell this machine's host name; give it: dualserv cert HOST");
    return name.data();
}

void RefuseToReplace(const std::filesystem::path& file) {
    std::error_code ignored;
    if (std::filesystem::exists(file, ignored))
        throw ECertificateFiles(file.string() + " exists; --force replaces it");
}

// The new files belong to whoever owns the settings file (root making them for the service
// user), where the writer may give files away.
void OwnLike(const std::filesystem::path& settingsFile, const std::filesystem::path& file) {
    struct stat owner {};
    if (::stat(settingsFile.c_str(), &owner) != 0 ||
        ::chown(file.c_str(), owner.st_uid, owner.st_gid) == 0)
        return;
    // Not allowed to give it away: the file stays the writer's.
}

} // namespace

int RunCertCommand(const TCommandLine& commandLine) {
    const std::filesystem::path settingsFile =
        std::filesystem::absolute(SettingsFileToWrite(commandLine.ConfigFile));
    const std::filesystem::path folder = settingsFile.parent_path();
    const std::filesystem::path certificate = folder / "cert.pem";
    const std::filesystem::path key = folder / "key.pem";
    std::string host;
    try {
        host = commandLine.CertificateHost.empty() ? ThisHostName() : commandLine.CertificateHost;
        if (!commandLine.Force) {
            RefuseToReplace(certificate);
            RefuseToReplace(key);
        }
        // Worked out before anything is written, so that a broken settings file changes nothing.
        const std::string settings = WithTlsFiles(CurrentSettingsText(settingsFile),
                                                  settingsFile.string(), certificate, key);
        const tls::TSelfSigned made = tls::MakeSelfSignedCertificate(host, kCertificateDays);
        std::filesystem::create_directories(folder);
        // SECURITY: the key is written 0600 (WriteFileAtomically), readable by its owner only.
        WriteFileAtomically(key, made.KeyPem);
        WriteFileAtomically(certificate, made.CertificatePem);
        // The certificate is public: clients are given it to trust the server.
        std::filesystem::permissions(certificate, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_write |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::others_read);
        OwnLike(settingsFile, key);
        OwnLike(settingsFile, certificate);
        WriteFileAtomically(settingsFile, settings);
    } catch (const std::exception& error) {
        std::cerr << "dualserv cert: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "dualserv cert: self-signed certificate for " << host << " (valid "
              << kCertificateDays << " days) in " << certificate.string() << ", its key in "
              << key.string() << "; [tls] certificate and key set in " << settingsFile.string()
              << "\nServe HTTPS with [http] https_port (or --https-port); a running dualserv "
                 "takes them at its next start.\nClients trust it with: curl --cacert "
              << certificate.string() << " https://" << host << ":PORT/\n";
    return 0;
}

} // namespace dualserv

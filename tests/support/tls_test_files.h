#pragma once

#include "platform/tls/self_signed.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace dualserv::testing {

// A temporary folder with a fresh self-signed certificate and key for 127.0.0.1 (cert.pem,
// key.pem), removed with everything in it when the fixture goes away.
class TTlsTestFiles {
public:
    TTlsTestFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "dualserv-tls-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        folder_ = pattern;
        const auto made = tls::MakeSelfSignedCertificate("127.0.0.1", 2);
        Write(Certificate(), made.CertificatePem);
        Write(Key(), made.KeyPem);
    }
    ~TTlsTestFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TTlsTestFiles(const TTlsTestFiles&) = delete;
    TTlsTestFiles& operator=(const TTlsTestFiles&) = delete;

    const std::filesystem::path& Folder() const { return folder_; }
    std::string Certificate() const { return folder_ / "cert.pem"; }
    std::string Key() const { return folder_ / "key.pem"; }

    // Writes `content` to `name` in the folder; returns its path.
    std::string Write(const std::filesystem::path& name, const std::string& content) const {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

private:
    std::filesystem::path folder_;
};

} // namespace dualserv::testing

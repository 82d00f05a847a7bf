// The certificate object: a client certificate and a private key, each a PEM or PKCS#12 file, with
// their pass keys. FTPS presents them as the client certificate; SFTP logs in with the key.
// Loading checks that the file can be read with the pass key given, so that a wrong pass key shows
// at once rather than in the middle of a log-in.
#pragma once

#include <mutex>
#include <string>

#include "ftpxfer/FtpXfer.h"

namespace ftpxfer {

class TCertificate : public ICertificate {
  public:
    ~TCertificate() override;
    void LoadPrivateKey(const std::string& path, const std::string& passKey) override;
    void LoadCertificate(const std::string& path, const std::string& passKey = "") override;

    struct TFiles {
        std::string CertFile;  // native path, empty when none was loaded
        std::string CertType;  // "PEM" or "P12"
        std::string CertPass;
        std::string KeyFile;  // native path of a PEM or OpenSSH key file usable by both protocols
        std::string KeyPass;
    };
    TFiles Files() const;

  private:
    mutable std::mutex mutex_;
    TFiles files_;
    std::string tempKey_;  // a key taken out of a PKCS#12 file, written for the SSH library
};

}  // namespace ftpxfer

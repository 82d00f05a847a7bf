#include "ftpxfer/Certificate.h"

#include <libssh/libssh.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "ftpxfer/FtpXferErrors.h"
#include "platform/Paths.h"

namespace ftpxfer {

namespace {

std::string ReadWhole(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    if (!in)
        throw EFtpXferError(ERR_CERTIFICATE, "Cannot read " + native);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsPem(const std::string& data) {
    return data.find("-----BEGIN ") != std::string::npos;
}

std::string OpenSslError() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e)
        return "unknown reason";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

struct TPkcs12 {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509) * ca = nullptr;
    ~TPkcs12() {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
    }
};

// Opens a PKCS#12 file with its pass key; throws when that is not possible.
void ParsePkcs12(const std::string& data, const std::string& pass, const std::string& path, TPkcs12& out) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())),
                                                  BIO_free);
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
    if (!p12)
        throw EFtpXferError(ERR_CERTIFICATE, path + " is neither a PEM nor a PKCS#12 file");
    if (!PKCS12_parse(p12.get(), pass.c_str(), &out.key, &out.cert, &out.ca)) {
        throw EFtpXferError(ERR_CERTIFICATE, "Cannot open " + path + " (wrong pass key?): " + OpenSslError());
    }
}

}  // namespace

TCertificate::~TCertificate() {
    if (!tempKey_.empty())
        ::unlink(tempKey_.c_str());
}

void TCertificate::LoadCertificate(const std::string& path, const std::string& passKey) {
    const std::string native = platform::NativePath(path);
    const std::string data = ReadWhole(native);
    TFiles files = Files();
    if (IsPem(data)) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), BIO_free);
        X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
        if (!cert)
            throw EFtpXferError(ERR_CERTIFICATE, native + " holds no certificate: " + OpenSslError());
        X509_free(cert);
        files.CertType = "PEM";
    } else {
        TPkcs12 p12;
        ParsePkcs12(data, passKey, native, p12);
        if (!p12.cert)
            throw EFtpXferError(ERR_CERTIFICATE, native + " holds no certificate");
        files.CertType = "P12";
    }
    files.CertFile = native;
    files.CertPass = passKey;
    std::lock_guard lock(mutex_);
    files_ = files;
}

void TCertificate::LoadPrivateKey(const std::string& path, const std::string& passKey) {
    const std::string native = platform::NativePath(path);
    const std::string data = ReadWhole(native);
    TFiles files = Files();
    std::string newTemp;
    if (data.find("-----BEGIN OPENSSH PRIVATE KEY-----") != std::string::npos) {
        // OpenSSH's own format (SFTP keys) is read by the SSH library that will use it.
        ssh_key key = nullptr;
        const int rc = ssh_pki_import_privkey_base64(
            data.c_str(), passKey.empty() ? nullptr : passKey.c_str(), nullptr, nullptr, &key);
        ssh_key_free(key);
        if (rc != SSH_OK) {
            throw EFtpXferError(ERR_CERTIFICATE,
                                "Cannot read the private key " + native + " (wrong pass key?)");
        }
    } else if (IsPem(data)) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(data.data(), static_cast<int>(data.size())), BIO_free);
        EVP_PKEY* key =
            PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, const_cast<char*>(passKey.c_str()));
        if (!key) {
            throw EFtpXferError(ERR_CERTIFICATE, "Cannot read the private key " + native +
                                                     " (wrong pass key?): " + OpenSslError());
        }
        EVP_PKEY_free(key);
    } else {
        TPkcs12 p12;
        ParsePkcs12(data, passKey, native, p12);
        if (!p12.key)
            throw EFtpXferError(ERR_CERTIFICATE, native + " holds no private key");
        // Written out again as PEM, still protected by the same pass key, for the SSH library.
        char name[] = "/tmp/ftpxfer-key-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            throw EFtpXferError(ERR_CERTIFICATE, "Cannot write a temporary key file");
        ::fchmod(fd, 0600);
        FILE* f = ::fdopen(fd, "w");
        const bool ok =
            f &&
            (passKey.empty() ? PEM_write_PrivateKey(f, p12.key, nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_PKCS8PrivateKey(f, p12.key, EVP_aes_256_cbc(), passKey.data(),
                                                         static_cast<int>(passKey.size()), nullptr, nullptr));
        if (f)
            std::fclose(f);
        if (!ok) {
            ::unlink(name);
            throw EFtpXferError(ERR_CERTIFICATE, "Cannot convert the key of " + native);
        }
        newTemp = name;
    }
    files.KeyFile = newTemp.empty() ? native : newTemp;
    files.KeyPass = passKey;
    std::lock_guard lock(mutex_);
    if (!tempKey_.empty())
        ::unlink(tempKey_.c_str());
    tempKey_ = newTemp;
    files_ = files;
}

TCertificate::TFiles TCertificate::Files() const {
    std::lock_guard lock(mutex_);
    return files_;
}

std::shared_ptr<ICertificate> CreateCertificate() {
    return std::make_shared<TCertificate>();
}

}  // namespace ftpxfer

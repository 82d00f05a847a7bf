// The certificate object refuses a private key whose pass phrase is wrong when the key is loaded, in
// every key file format the component takes, not later in the middle of a log-in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ftpxfer/Certificate.h"
#include "ftpxfer/FtpXferErrors.h"

using namespace ftpxfer;
namespace fs = std::filesystem;

namespace {

class CertificateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ftpxfer-cert-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // An RSA key protected by `pass`, written by ssh-keygen in `format` ("" is OpenSSH's own).
    std::string MakeKey(const std::string& name, const std::string& format, const std::string& pass) {
        const std::string path = (dir_ / name).string();
        const std::string cmd = "ssh-keygen -q -t rsa -b 2048 " +
                                (format.empty() ? "" : "-m " + format + " ") + "-N '" + pass + "' -f '" +
                                path + "' </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }

    fs::path dir_;
};

int32_t LoadError(const std::string& path, const std::string& pass) {
    try {
        TCertificate cert;
        cert.LoadPrivateKey(path, pass);
        return cert.Files().KeyFile.empty() ? -1 : 0;
    } catch (const EFtpXferError& e) {
        if (!pass.empty()) {
            EXPECT_EQ(std::string(e.what()).find(pass), std::string::npos)
                << "the pass phrase in: " << e.what();
        }
        return e.Code;
    }
}

}  // namespace

TEST_F(CertificateTest, WrongPassPhraseIsRefusedOnLoadInEveryKeyFormat) {
    const std::string pass = "right phrase";
    for (const char* format : {"", "PEM", "PKCS8"}) {
        SCOPED_TRACE(*format ? format : "OpenSSH");
        const std::string key = MakeKey(std::string("key") + format, format, pass);
        EXPECT_EQ(LoadError(key, pass), 0);
        EXPECT_EQ(LoadError(key, "wrong phrase"), ERR_CERTIFICATE);
        EXPECT_EQ(LoadError(key, ""), ERR_CERTIFICATE);
    }
}

TEST_F(CertificateTest, KeyWithoutPassPhraseLoadsAndGarbageDoesNot) {
    EXPECT_EQ(LoadError(MakeKey("plain", "", ""), ""), 0);
    const std::string junk = (dir_ / "junk").string();
    ASSERT_EQ(std::system(("echo '-----BEGIN OPENSSH PRIVATE KEY-----' > '" + junk + "'").c_str()), 0);
    EXPECT_EQ(LoadError(junk, "some phrase"), ERR_CERTIFICATE);
    EXPECT_EQ(LoadError((dir_ / "missing").string(), "some phrase"), ERR_CERTIFICATE);
}

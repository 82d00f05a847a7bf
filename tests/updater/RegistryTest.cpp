// The registry kept as .reg text files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Registry.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class RegistryFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("registry_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                "_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        setenv("BRANNOC_REGISTRY_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BRANNOC_REGISTRY_DIR");
        fs::remove_all(dir_);
    }
    void Write(RegistryRoot root, const std::string& text) {
        fs::create_directories(dir_);
        std::ofstream(RegistryFileName(root), std::ios::binary) << text;
    }
    std::string Read(RegistryRoot root) {
        std::ifstream in(RegistryFileName(root), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

const char kSample[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; exported for the tests\r\n"
    "[HKEY_CURRENT_USER\\Software\\Dremstok\\Tavelor]\r\n"
    "@=\"default\"\r\n"
    "\"InstallDir\"=\"C:\\\\Program Files (x86)\\\\Dremstok\\\\Halvenrix2000\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "\"Empty\"=\"\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Blob\"=hex:01,02,03\r\n"
    "\"EmptyBlob\"=hex:\r\n"
    "\"Expand\"=hex(2):25,00,41,00,50,00,50,00,44,00,41,00,54,00,41,00,25,00,\\\r\n"
    "  5c,00,58,00,00,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
    "\"InstallDir\"=\"wrong root\"\r\n";

TEST_F(RegistryFiles, ReadsStringValuesAndRefusesOtherTypes) {
    Write(RegistryRoot::HKEY_CURRENT_USER, kSample);
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("software\\DREMSTOK\\Tavelor", false));  // names without regard to case
    struct Case {
        const char* name;
        const char* expected;  // nullptr: the type is refused
    };
    const Case cases[] = {
        {"", "default"},
        {"installdir", "C:\\Program Files (x86)\\Dremstok\\Halvenrix2000"},
        {"Quoted", "say \"hi\""},
        {"Empty", ""},
        {"Count", nullptr},
        {"Blob", nullptr},
        {"EmptyBlob", ""},  // an empty value of any type reads as empty text
        {"Expand", "%APPDATA%\\X"},
        {"Multi", nullptr},
        {"Missing", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reg.ValueExists(c.name), std::string(c.name) != "Missing");
        if (c.expected) {
            EXPECT_EQ(reg.ReadString(c.name), c.expected);
        } else {
            try {
                reg.ReadString(c.name);
                ADD_FAILURE() << "read as text";
            } catch (const ERegistryException& e) {
                EXPECT_EQ(std::string(e.what()), std::string("Invalid data type for '") + c.name + "'");
            }
        }
    }
}

TEST_F(RegistryFiles, EachRootHasItsOwnFile) {
    Write(RegistryRoot::HKEY_CURRENT_USER, kSample);
    TRegistry machine(RegistryRoot::HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(machine.OpenKey("Software\\Other", false));  // that section sits in the user's file
    TRegistry user(RegistryRoot::HKEY_CURRENT_USER);
    EXPECT_FALSE(user.OpenKey("Software\\Other", false));
}

TEST_F(RegistryFiles, OpeningAMissingKeyWithCreationSavesItEmptyWithItsParents) {
    TRegistry reg(RegistryRoot::HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey("Software\\Dremstok\\Tavelor", false));
    EXPECT_FALSE(fs::exists(RegistryFileName(RegistryRoot::HKEY_LOCAL_MACHINE)));
    ASSERT_TRUE(reg.OpenKey("Software\\Dremstok\\Tavelor", true));
    EXPECT_FALSE(reg.ValueExists("InstallDir"));
    EXPECT_EQ(Read(RegistryRoot::HKEY_LOCAL_MACHINE),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\Software]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Dremstok]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Dremstok\\Tavelor]\n\n");
    EXPECT_TRUE(TRegistry(RegistryRoot::HKEY_LOCAL_MACHINE).OpenKey("software\\dremstok\\tavelor", false));
}

TEST_F(RegistryFiles, CreatingAKeyKeepsEveryExistingValue) {
    Write(RegistryRoot::HKEY_CURRENT_USER, kSample);
    ASSERT_TRUE(
        TRegistry(RegistryRoot::HKEY_CURRENT_USER).OpenKey("Software\\WOW6432Node\\Dremstok\\Tavelor", true));
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\Dremstok\\Tavelor", false));
    EXPECT_EQ(reg.ReadString("InstallDir"), "C:\\Program Files (x86)\\Dremstok\\Halvenrix2000");
    EXPECT_EQ(reg.ReadString("Quoted"), "say \"hi\"");
    EXPECT_EQ(reg.ReadString("Expand"), "%APPDATA%\\X");
    EXPECT_THROW(reg.ReadString("Count"), ERegistryException);
    EXPECT_THROW(reg.ReadString("Blob"), ERegistryException);
    EXPECT_TRUE(reg.ValueExists("EmptyBlob"));
    EXPECT_TRUE(reg.OpenKey("Software\\WOW6432Node\\Dremstok\\Tavelor", false));
}

TEST_F(RegistryFiles, AKeyThatCannotBeSavedIsNotOpened) {
    fs::create_directories(dir_.parent_path());
    std::ofstream(dir_.string()) << "a file where the registry folder should be";
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    EXPECT_FALSE(reg.OpenKey("Software\\Dremstok\\Tavelor", true));
    fs::remove(dir_);
}

TEST_F(RegistryFiles, ReadsTheRegistryEditorsUtf16Files) {
    const std::string text =
        "Windows Registry Editor Version "
        "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"InstallPath\"=\"C:\\\\Y\"\r\n";
    std::string wide = "\xFF\xFE";
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    Write(RegistryRoot::HKEY_CURRENT_USER, wide);
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\X", false));
    EXPECT_EQ(reg.ReadString("InstallPath"), "C:\\Y");
}

// A string value stored in hex(1) form may hold line breaks; saving the root must not cut it into
// lines that no longer read as the value.
TEST_F(RegistryFiles, AStringWithLineBreaksSurvivesASave) {
    Write(RegistryRoot::HKEY_CURRENT_USER,
          "[HKEY_CURRENT_USER\\Software\\X]\r\n"
          "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,0a,00,00,00\r\n"
          "\"After\"=\"kept\"\r\n");
    ASSERT_TRUE(TRegistry(RegistryRoot::HKEY_CURRENT_USER).OpenKey("Software\\New", true));
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\X", false));
    EXPECT_EQ(reg.ReadString("Lines"), "a\r\nb\n");
    EXPECT_EQ(reg.ReadString("After"), "kept");
}

// A damaged file may hold NUL in a key or value name; such a name is not the name that stops there.
TEST_F(RegistryFiles, NamesHoldingNulAreNotTheirFirstPart) {
    const std::string nul(1, '\0');
    Write(RegistryRoot::HKEY_CURRENT_USER,
          "[HKEY_CURRENT_USER\\Software\\X]\r\n"
          "\"InstallDir\"=\"right\"\r\n"
          "\"InstallDir" +
              nul +
              "junk\"=\"wrong value\"\r\n"
              "[HKEY_CURRENT_USER\\Software\\X" +
              nul +
              "junk]\r\n"
              "\"InstallDir\"=\"wrong key\"\r\n");
    TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("Software\\X", false));
    EXPECT_EQ(reg.ReadString("InstallDir"), "right");
    EXPECT_FALSE(reg.ValueExists("InstallDir" + nul));
    EXPECT_FALSE(reg.OpenKey("Software\\X" + nul, false));
}

std::string Utf16Le(const std::u16string& text) {
    std::string out;
    for (const char16_t unit : text) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

// Creating a key adds it at the end and keeps every byte that was there: the encoding, the line ends,
// comments, values this reader cannot hold in 8 bits and lines it cannot parse.
TEST_F(RegistryFiles, CreatingAKeyKeepsTheFileByteForByte) {
    const std::u16string exportText =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"; Exportiert von Jörg – Größe prüfen\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Dremstok\\Tavelor]\r\n"
        u"\"InstallDir\"=\"C:\\\\Programme\\\\Dremstök\"\r\n"
        u"\"Title\"=\"Überweisungen €, 日本語\"\r\n"
        u"this line is no registry line\r\n"
        u"\"Broken\"=dword:xyz\r\n"
        u"\r\n";
    struct Case {
        const char* name;
        std::string before;
        std::string added;  // the bytes after the original ones
    } cases[] = {
        {"UTF-16 export", "\xFF\xFE" + Utf16Le(exportText),
         // The missing parent key too, as the registry makes every level.
         Utf16Le(u"[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\Software\\New]\r\n\r\n")},
        {"8-bit, LF, no line end at the end",
         "REGEDIT4\n; comment\n[HKEY_CURRENT_USER\\Software]\n\"A\"=\"caf\xE9\"\nnot a line",
         "\n\n[HKEY_CURRENT_USER\\Software\\New]\n\n"},
        {"UTF-8 with byte-order mark, CR LF, one line end at the end",
         "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
         "\"A\"=\"caf\xC3\xA9\"\r\n",
         "\r\n[HKEY_CURRENT_USER\\Software\\New]\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(RegistryRoot::HKEY_CURRENT_USER, c.before);
        fs::permissions(RegistryFileName(RegistryRoot::HKEY_CURRENT_USER), fs::perms(0640));
        TRegistry reg(RegistryRoot::HKEY_CURRENT_USER);
        ASSERT_TRUE(reg.OpenKey("Software\\New", true));
        EXPECT_EQ(Read(RegistryRoot::HKEY_CURRENT_USER), c.before + c.added);
        EXPECT_EQ(fs::status(RegistryFileName(RegistryRoot::HKEY_CURRENT_USER)).permissions(),
                  fs::perms(0640));
        EXPECT_TRUE(TRegistry(RegistryRoot::HKEY_CURRENT_USER).OpenKey("software\\new", false));
        // An existing key writes nothing.
        ASSERT_TRUE(reg.OpenKey("Software\\New", true));
        EXPECT_EQ(Read(RegistryRoot::HKEY_CURRENT_USER), c.before + c.added);
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().extension(), ".reg") << entry.path();  // no temporary file left behind
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST_F(RegistryFiles, AFileWithHalfACharacterIsNotRewritten) {
    const std::string before = "\xFF\xFE" + Utf16Le(u"[HKEY_CURRENT_USER\\Software]\r\n") + "\x41";
    Write(RegistryRoot::HKEY_CURRENT_USER, before);
    EXPECT_FALSE(TRegistry(RegistryRoot::HKEY_CURRENT_USER).OpenKey("Software\\New", true));
    EXPECT_EQ(Read(RegistryRoot::HKEY_CURRENT_USER), before);
}

}  // namespace
}  // namespace platform

/*
 * Gives each test a private drive C: and runs the Brannoc program as a child process against it.
 * The constructor creates the engine's data folder and the configuration folder under DriveC, and
 * WriteScript enciphers a bank's script into that configuration folder. Start launches the program
 * with BRANNOC_DRIVE_C pointing at DriveC and with Root as the working folder. Run feeds one
 * parameter block on standard input and collects exit code and output. Start reads program_, so
 * UseOwnEngineCopy must come before Start or Run to have any effect.
 */
#include "tests/brannoc/EngineRun.h"

#include <filesystem>
#include <sstream>

#include "cipher/ScriptCipher.h"

namespace brannoc::testing {

std::string BrannocPath() {
    return std::string(BRANNOC_BINARY_DIR) + "/Brannoc";
}

// Lines end with a lone CR and no LF: {"-a=1", "-b=2"} gives "-a=1\r-b=2\r".
std::string ParamBlock(const std::vector<std::string>& lines) {
    std::string block;
    for (const std::string& l : lines)
        block += l + "\r";
    return block;
}

TEngineFolder::TEngineFolder() {
    std::filesystem::create_directories(DriveC() + "/ProgramData/Quenlar/WebEngine");
    std::filesystem::create_directories(DriveC() + "/Quenlar/Config");
}

void TEngineFolder::WriteScript(const std::string& bankId, const std::vector<std::string>& plainLines) const {
    std::string text;
    // Each enciphered line is stored with CR LF after it.
    for (const std::string& stored : cipher::EncryptStrings(plainLines))
        text += stored + "\r\n";
    WriteFile(DriveC() + "/Quenlar/Config/" + bankId + ".as3", text);
}

std::vector<std::string> TEngineFolder::DebugLog() const {
    std::string text = ReadFile(DriveC() + "/ProgramData/Quenlar/WebEngine/ftpdebug.txt");
    std::vector<std::string> lines;
    size_t pos = 0;
    // Splits on CR LF only, so a lone LF stays inside its line; a trailing CR LF adds no empty
    // line, and "a\r\nb\r\n" gives {"a", "b"}.
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

std::string TEngineFolder::UseOwnEngineCopy() {
    namespace fs = std::filesystem;
    const std::string bin = dir_.Path() + "/bin";
    fs::create_directories(bin);
    for (const auto& entry : fs::directory_iterator(BRANNOC_BINARY_DIR)) {
        const std::string name = entry.path().filename().string();
        // The prefix test also copies library files whose names carry a suffix after
        // libftpxfer.so.
        if (name == "Brannoc" || name.rfind("libftpxfer.so", 0) == 0)
            fs::copy(entry.path(), bin + "/" + name, fs::copy_options::overwrite_existing);
    }
    program_ = bin + "/Brannoc";
    return bin;
}

std::unique_ptr<TChildProcess> TEngineFolder::Start(const std::map<std::string, std::string>& env) const {
    // An empty DISPLAY removes the variable in the child, so the program runs without a display;
    // entries in env replace these defaults.
    std::map<std::string, std::string> all{{"BRANNOC_DRIVE_C", DriveC()}, {"DISPLAY", ""}};
    for (const auto& [k, v] : env)
        all[k] = v;
    return std::make_unique<TChildProcess>(
        std::vector<std::string>{program_.empty() ? BrannocPath() : program_}, all, Root());
}

TOutcome TEngineFolder::Run(const std::vector<std::string>& lines, std::chrono::milliseconds timeout) const {
    auto p = Start();
    p->WriteStdin(ParamBlock(lines));
    // Closing standard input gives the program end of input right after the block.
    p->CloseStdin();
    TOutcome o;
    o.ExitCode = p->Wait(timeout);
    o.Stdout = p->Stdout();
    o.Stderr = p->Stderr();
    return o;
}

}  // namespace brannoc::testing

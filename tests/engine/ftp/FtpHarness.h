// Runs scripts on a real script thread against the scripted component double, with a test host whose
// hand-overs are served by the test's own thread (the main thread of the test program).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "engine/ScriptThread.h"
#include "platform/MessageQueue.h"
#include "tests/engine/FakeFtpXfer.h"
#include "tests/engine/TestHost.h"

namespace brannoc {

// The operation layer's state around its events, for the tests that drive the events directly or
// watch a listing's counters.
struct TFtpOperationsProbe {
    TFtpOperations& Ops;
    std::string& LastVerb() { return Ops.LastVerb; }
    std::string& ExpectedVerb() { return Ops.ExpectedVerb; }
    bool& RawMode() { return Ops.RawMode; }
    std::atomic<bool>& Waiting() { return Ops.Waiting; }
    uint8_t& OpCode() { return Ops.OpCode; }
    int32_t& FileCount() { return Ops.FileCount; }
    std::string& DeleteMask() { return Ops.DeleteMask; }
    const TStringList& NameList() const { return Ops.NameList; }
    int64_t ListedEntries() const { return Ops.ListedEntries; }
    int64_t ListedBytes() const { return Ops.ListedBytes; }
    int64_t MaxListingEntries() const { return Ops.MaxListingEntries; }
    int64_t MaxListingBytes() const { return Ops.MaxListingBytes; }
};

}  // namespace brannoc

namespace brannoc::test {

// A date-time as the engine counts it (days since 1899-12-30 with a fraction).
inline double DayTime(int year, unsigned month, unsigned day, int h, int m, double s) {
    using namespace std::chrono;
    const auto days = (sys_days{std::chrono::year(year) / month / day} - sys_days{1899y / 12 / 30}).count();
    return static_cast<double>(days) + (h * 3600.0 + m * 60.0 + s) / 86400.0;
}

// A fresh folder for one test; drive C: of the engine's Windows paths lives inside it.
inline std::string FreshFolder() {
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         ("brannoc-ftplayer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir / "drive_c");
    ::setenv("BRANNOC_DRIVE_C", (dir / "drive_c").c_str(), 1);
    return dir.string();
}

// A reaction that raises `events` and returns.
inline TFakeReaction On(std::vector<TFakeEvent> events) {
    TFakeReaction r;
    r.Events = std::move(events);
    return r;
}

class TFtpHarness {
  public:
    std::shared_ptr<TFakeFtpState> Fake = std::make_shared<TFakeFtpState>();
    TTestHost Host;
    TTestSettings Settings;
    std::unique_ptr<TFTPScriptThread> Thread;
    std::string Folder = FreshFolder();
    // Runs on the test's thread at every pass of its message loop while the script runs.
    std::function<void()> OnPump;
    // The real FTP component instead of the double.
    bool RealComponent = false;
    // The engine's clock while not zero.
    std::atomic<double> ClockValue{0.0};

    TFtpHarness() {
        platform::MainQueue();
        Settings.DebugLogPath = Folder + "/ftpdebug.txt";
        Settings.Quiet = true;
        Settings.ParamList = std::make_shared<TStringList>();
    }

    ~TFtpHarness() {
        Thread.reset();
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }
    TFtpHarness(const TFtpHarness&) = delete;
    TFtpHarness& operator=(const TFtpHarness&) = delete;

    // Creates the thread for `script` (not started).
    TFTPScriptThread& Make(const TStringList& script) {
        Settings.ScriptLines = std::make_shared<TStringList>(script);
        Thread = std::make_unique<TFTPScriptThread>(
            Settings, &Host,
            RealComponent ? TComponentFactory{}
                          : TComponentFactory{FakeXferFactory(Fake), FakeCertificateFactory(Fake)});
        Thread->Operations().SetClock([this] {
            const double v = ClockValue.load();
            return v != 0.0 ? v : TFtpOperations::SystemNow();
        });
        return *Thread;
    }

    // Runs the thread made by Make to its end, serving its hand-overs; returns the host's results.
    TTestResults RunMade() {
        Thread->Resume();
        while (!Thread->Finished()) {
            platform::MainQueue().ProcessMessages(std::chrono::milliseconds(2));
            if (OnPump)
                OnPump();
        }
        Thread->WaitFor();
        platform::MainQueue().ProcessMessages();
        return Host.Results;
    }

    TTestResults Run(const TStringList& script) {
        Make(script);
        return RunMade();
    }

    // The status log as the log pane shows it.
    const std::vector<std::string>& Log() const { return Host.LogPane; }
    bool Logged(const std::string& line) const {
        for (const std::string& l : Host.LogPane)
            if (l == line)
                return true;
        return false;
    }
    std::string ThreadLog() const {
        std::ifstream in(Folder + "/brannoc.thread.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The operations the component was asked for, in order ("GetFile()", "SendCommand(PWD \r\n)", ...).
    std::vector<std::string> Ops() const {
        std::vector<std::string> out;
        for (const std::string& c : Fake->CallsSnapshot()) {
            const size_t at = c.find_first_of("(=");
            if (at != std::string::npos && c[at] == '(')
                out.push_back(c);
        }
        return out;
    }
    // Whether the component was asked for `operation`, whatever its arguments.
    bool Started(const std::string& operation) const {
        return !Fake->CallsStartingWith(operation + "(").empty();
    }
    bool Called(const std::string& call) const {
        for (const std::string& c : Fake->CallsSnapshot())
            if (c == call)
                return true;
        return false;
    }

    // Reactions: a raw command answered by one reply.
    void RawReply(const std::string& text = "200 OK") {
        Fake->AddReaction("SendCommand", On({Reply("", 200, text)}));
    }
    // An operation that sends `command` and completes.
    void Completes(const std::string& operation, const std::string& command,
                   std::vector<TFakeEvent> more = {}) {
        TFakeReaction r;
        r.Events.push_back(PreTranslate(command + "\r\n"));
        for (auto& e : more)
            r.Events.push_back(e);
        r.Events.push_back(Done());
        Fake->AddReaction(operation, r);
    }
    // The name listing and the directory listing of one remote folder.
    void Folder2(const TStringList& names, const TStringList& lines) {
        std::string nlst, list;
        for (const auto& n : names)
            nlst += n + "\r\n";
        for (const auto& l : lines)
            list += l + "\r\n";
        Completes("ListNames", "NLST", {ListItems(nlst)});
        Completes("ListDir", "LIST", {ListItems(list)});
    }
    // A folder of plain files, listed the way vsftpd lists them.
    void FilesFolder(const TStringList& files, const TStringList& folders = {}) {
        TStringList names, lines;
        for (const auto& d : folders) {
            names.push_back(d);
            lines.push_back("drwxr-xr-x    2 1000     1000         4096 Dec 12 13:00 " + d);
        }
        for (const auto& f : files) {
            names.push_back(f);
            lines.push_back("-rw-r--r--    1 1000     1000           12 Dec 12 13:00 " + f);
        }
        Folder2(names, lines);
    }
};

}  // namespace brannoc::test

// The drawn window on a virtual X display: what it shows, its counter button and Cancel.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/brannoc/EngineRun.h"
#include "tests/fixtures/ServerFixture.h"

using namespace brannoc::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool Have(const char* tool) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string Tool(const char* tool) {
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
        if (access((std::string(dir) + tool).c_str(), X_OK) == 0)
            return std::string(dir) + tool;
    return tool;
}

// An RGB screenshot.
struct TImage {
    int Width = 0, Height = 0;
    std::string Pixels;  // 3 bytes per pixel
    uint32_t At(int x, int y) const {
        size_t i = (size_t(y) * Width + x) * 3;
        return (uint8_t(Pixels[i]) << 16) | (uint8_t(Pixels[i + 1]) << 8) | uint8_t(Pixels[i + 2]);
    }
    std::string Crop(int x, int y, int w, int h) const {
        std::string out;
        for (int r = y; r < y + h; ++r)
            out += Pixels.substr((size_t(r) * Width + x) * 3, size_t(w) * 3);
        return out;
    }
    // How many pixels of a rectangle are dark (text) and how many light (background).
    std::pair<int, int> DarkLight(int x, int y, int w, int h) const {
        int dark = 0, light = 0;
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) {
                uint32_t p = At(c, r);
                int sum = ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255);
                if (sum < 200)
                    ++dark;
                if (sum > 700)
                    ++light;
            }
        return {dark, light};
    }
};

// A listening socket on 127.0.0.1 that never answers: an FTP connect to it waits until cancelled.
struct TSilentServer {
    int Socket = socket(AF_INET, SOCK_STREAM, 0);
    int Port = 0;
    TSilentServer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(Socket, reinterpret_cast<sockaddr*>(&a), len), 0);
        EXPECT_EQ(listen(Socket, 8), 0);
        getsockname(Socket, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
    }
    ~TSilentServer() { close(Socket); }
};

bool IsBlue(uint32_t p) {
    return (p & 255) > 150 && ((p >> 16) & 255) < 80;
}

class WindowOnXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* t : {"Xvfb", "import", "convert", "xdotool"})
            if (!Have(t))
                GTEST_SKIP() << t << " is not installed";
        // The server picks a free display number itself and names it on its standard output.
        xvfb_ = std::make_unique<TChildProcess>(std::vector<std::string>{
            Tool("Xvfb"), "-displayfd", "1", "-screen", "0", screen_, "-nolisten", "tcp"});
        if (xvfb_->WaitForStdout("\n", 20s))
            display_ = ":" + xvfb_->Stdout().substr(0, xvfb_->Stdout().find('\n'));
        ASSERT_FALSE(display_.empty()) << "no virtual display could be started";
    }

    void TearDown() override {
        if (xvfb_) {
            xvfb_->Signal(SIGTERM);  // lets the server remove its lock and socket
            xvfb_->Wait(10s);
        }
    }

    int Run(const std::vector<std::string>& argv) {
        TChildProcess p(argv, {{"DISPLAY", display_}});
        return p.Wait(30s);
    }

    TImage Screenshot(const std::string& name) {
        std::string png = shots_.Path() + "/" + name + ".png", ppm = shots_.Path() + "/" + name + ".ppm";
        EXPECT_EQ(Run({Tool("import"), "-display", display_, "-window", "root", png}), 0);
        EXPECT_EQ(Run({Tool("convert"), png, "-depth", "8", "ppm:" + ppm}), 0);
        std::string data = ReadFile(ppm);
        TImage img;
        int maxval = 0, consumed = 0;
        if (std::sscanf(data.c_str(), "P6 %d %d %d%n", &img.Width, &img.Height, &maxval, &consumed) == 3) {
            img.Pixels = data.substr(size_t(consumed) + 1);
        }
        EXPECT_EQ(img.Pixels.size(), size_t(img.Width) * img.Height * 3) << "screenshot " << png;
        return img;
    }

    void Click(int x, int y) {
        EXPECT_EQ(Run({Tool("xdotool"), "mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
        std::this_thread::sleep_for(300ms);
    }

    std::unique_ptr<TChildProcess> StartVerbose(TEngineFolder& f, const std::string& bank) {
        auto p = f.Start({{"DISPLAY", display_}});
        p->WriteStdin(ParamBlock({TEngineFolder::ConfigFileOption(), "-bankid=" + bank, "-d=Verbose",
                                  "-appname=Payroll", "-autoclose=false", "-END-"}));
        return p;
    }

    std::string screen_ = "640x480x24";
    std::string display_;
    std::unique_ptr<TChildProcess> xvfb_;
    TTempDir shots_;
};

}  // namespace

TEST_F(WindowOnXvfb, ShowsGaugeStatusLineAndLogPaneAndCyclesTheCounter) {
    TEngineFolder f;
    f.WriteScript("WIN", {"STATUSMSG \"Working on it\"", "STATUSPERCENT 40", "SETVAR $1=\"a\"", "DONE"});
    auto p = StartVerbose(f, "WIN");
    // The run is over when the worker's thread log has its last line; the window stays open.
    std::string threadLog = f.DriveC() + "/ProgramData/Quenlar/WebEngine/brannoc.thread.log";
    for (int i = 0; i < 100 && ReadFile(threadLog).find("DONE") == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(p->Running()) << "ended with " << p->Wait(1s) << ": " << p->Stderr();

    TImage shot = Screenshot("verbose");
    ASSERT_GE(shot.Width, 314);
    // The window sits in the top-left corner. The gauge (16, 8, 209 x 30) is filled to 40 %.
    EXPECT_TRUE(IsBlue(shot.At(16 + 20, 8 + 15))) << std::hex << shot.At(36, 23);
    EXPECT_TRUE(IsBlue(shot.At(16 + 75, 8 + 15)));
    EXPECT_FALSE(IsBlue(shot.At(16 + 120, 8 + 15)));
    EXPECT_FALSE(IsBlue(shot.At(16 + 200, 8 + 15)));
    // The status line (Panel1, 1, 66, 313 x 22): dark text on white.
    auto [statusDark, statusLight] = shot.DarkLight(3, 68, 300, 18);
    EXPECT_GT(statusDark, 40);
    EXPECT_GT(statusLight, 3000);
    // The log pane below it (92 .. 218): white with lines of text.
    auto [paneDark, paneLight] = shot.DarkLight(4, 96, 280, 110);
    EXPECT_GT(paneDark, 150);
    EXPECT_GT(paneLight, 15000);
    // Nothing is drawn below the window's 218 rows.
    auto [belowDark, belowLight] = shot.DarkLight(4, 230, 280, 40);
    EXPECT_EQ(belowLight, 0);

    // The counter button (16, 48, 10 x 10) cycles the label: rate, bytes left, elapsed time.
    auto label = [&](const std::string& name) { return Screenshot(name).Crop(48, 43, 90, 17); };
    std::string first = label("label0");
    Click(21, 53);
    std::string rate = label("label1");
    Click(21, 53);
    std::string left = label("label2");
    Click(21, 53);
    std::string elapsed = label("label3");
    Click(21, 53);
    std::string rateAgain = label("label4");
    EXPECT_NE(rate, first);
    EXPECT_NE(left, rate);
    EXPECT_NE(elapsed, left);
    EXPECT_NE(elapsed, first);  // "Elapsed Time:" after a cycle, "Elapsed time:" at first
    EXPECT_EQ(rateAgain, rate);

    // Cancel after the run: the status line changes, nothing reaches standard error.
    std::string statusBefore = Screenshot("before-cancel").Crop(3, 68, 300, 18);
    Click(229 + 30, 14 + 10);
    EXPECT_NE(Screenshot("after-cancel").Crop(3, 68, 300, 18), statusBefore);
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(20s), 0);
    EXPECT_EQ(p->Stderr(), "");
    if (const char* keep = std::getenv("BRANNOC_SCREENSHOT_DIR"))
        fs::copy_file(shots_.Path() + "/verbose.png", std::string(keep) + "/brannoc-verbose.png",
                      fs::copy_options::overwrite_existing);
}

// Cancel during a run: the worker waits for a server that never greets; the Cancel button ends it.
TEST_F(WindowOnXvfb, CancelButtonEndsTheRun) {
    TSilentServer silent;
    TEngineFolder f;
    f.WriteScript("SILENT", {"SETURL 127.0.0.1", "SETPORT " + std::to_string(silent.Port), "SETLOGIN u",
                             "SETPASS p", "CONNECT", "DONE"});
    auto p = StartVerbose(f, "SILENT");
    std::this_thread::sleep_for(2500ms);
    if (!p->Running() || !p->Stderr().empty()) {
        p->Signal(SIGTERM);
        p->Wait(10s);
        GTEST_SKIP() << "the FTP component cannot connect here: " << p->Stderr();
    }
    Click(229 + 30, 14 + 10);
    EXPECT_TRUE(p->WaitForStderr("Cancelled by user", 20s)) << p->Stderr();
    EXPECT_TRUE(p->Running());  // "-autoclose=false": the window stays
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(20s), 0);
    EXPECT_EQ(p->Stderr(), "Cancelled by user");
}

namespace {

// A larger screen, so that the settings window (at 528, 63, 571 x 486) is seen whole.
class DialogsOnXvfb : public WindowOnXvfb {
  protected:
    void SetUp() override {
        screen_ = "1280x1024x24";
        WindowOnXvfb::SetUp();
    }

    // The file-selection dialog sits in the centre of the screen.
    static constexpr int kLeft = (1280 - 256) / 2, kTop = (1024 - 307) / 2;
    static int RowY(int row) { return kTop + 2 + 2 + row * 14 + 7; }
    std::string CountText(const std::string& name) {
        return Screenshot(name).Crop(kLeft + 4, kTop + 289, 200, 16);
    }

    // Waits until the dialog's bottom panel shows.
    bool WaitForDialog() {
        for (int i = 0; i < 100; ++i) {
            TImage shot = Screenshot("wait");
            if (shot.Width > kLeft + 250 && shot.At(kLeft + 240, kTop + 297) == 0x0054E3)
                return true;
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    void KeepShot(const std::string& name) {
        if (const char* keep = std::getenv("BRANNOC_SCREENSHOT_DIR"))
            fs::copy_file(shots_.Path() + "/" + name + ".png",
                          std::string(keep) + "/brannoc-" + name + ".png",
                          fs::copy_options::overwrite_existing);
    }
};

brannoc_test::TServerFixture& FtpServer() {
    static brannoc_test::TServerFixture servers({"pyftpd"});
    return servers;
}

std::unique_ptr<TChildProcess> StartSelection(TEngineFolder& f, const std::string& display,
                                              const std::string& folder) {
    fs::create_directories(f.DriveC() + "/In");
    f.WriteScript(
        "PICK", {"SETURL 127.0.0.1", "SETPORT {FTPPORT}", "SETLOGIN {FTPUSER}", "SETPASS {FTPPASS}",
                 "CONNECT", "SETREMOTEDIR " + folder, "SELECTANDDOWNLOAD {DOWNLOAD}", "DISCONNECT", "DONE"});
    auto p = f.Start({{"DISPLAY", display}});
    p->WriteStdin(
        ParamBlock({TEngineFolder::ConfigFileOption(), "-bankid=PICK", "-d=status", "-autoclose=true",
                    "-download=C:\\In", "-ftpport=" + std::to_string(FtpServer().Port("pyftpd")),
                    "-ftpuser=test", "-ftppass=secret", "-END-"}));
    return p;
}

}  // namespace

TEST_F(DialogsOnXvfb, FileSelectionDialogDownloadsTheTickedFiles) {
    const std::string remote = FtpServer().Root("pyftpd") + "/pick";
    for (const char* name : {"a.sta", "b.sta", "c.sta"})
        WriteFile(remote + "/" + name, std::string("content of ") + name);
    TEngineFolder f;
    auto p = StartSelection(f, display_, "/pick");
    ASSERT_TRUE(WaitForDialog()) << p->Stderr();
    const std::string all = CountText("dialog-open");  // "3 of 3 files selected"
    KeepShot("dialog-open");
    Click(kLeft + 40, RowY(1));  // unticks b.sta
    const std::string two = CountText("dialog-untick");
    Click(kLeft + 145 + 22, kTop + 270 + 7);  // Clear All
    const std::string none = CountText("dialog-clear");
    Click(kLeft + 97 + 22, kTop + 270 + 7);  // Select All
    const std::string allAgain = CountText("dialog-select");
    Click(kLeft + 40, RowY(1));  // unticks b.sta again
    const std::string twoAgain = CountText("dialog-untick-again");
    EXPECT_NE(two, all);
    EXPECT_NE(none, two);
    EXPECT_NE(none, all);
    EXPECT_EQ(allAgain, all);
    EXPECT_EQ(twoAgain, two);
    Click(kLeft + 193 + 30, kTop + 5 + 10);  // Download
    EXPECT_EQ(p->Wait(30s), 0);
    EXPECT_EQ(p->Stderr(), "");
    EXPECT_EQ(p->Stdout(), "");
    EXPECT_EQ(ReadFile(f.DriveC() + "/In/a.sta"), "content of a.sta");
    EXPECT_FALSE(fs::exists(f.DriveC() + "/In/b.sta"));
    EXPECT_EQ(ReadFile(f.DriveC() + "/In/c.sta"), "content of c.sta");
}

TEST_F(DialogsOnXvfb, FileSelectionCancelDownloadsNothing) {
    const std::string remote = FtpServer().Root("pyftpd") + "/cancel";
    WriteFile(remote + "/x.sta", "x");
    TEngineFolder f;
    auto p = StartSelection(f, display_, "/cancel");
    ASSERT_TRUE(WaitForDialog()) << p->Stderr();
    Click(kLeft + 193 + 30, kTop + 29 + 10);  // Cancel
    EXPECT_EQ(p->Wait(30s), 0);
    EXPECT_EQ(p->Stderr(), "");
    EXPECT_EQ(p->Stdout(), "FinishWithMessage=No files found.\r");
    EXPECT_FALSE(fs::exists(f.DriveC() + "/In/x.sta"));
}

TEST_F(DialogsOnXvfb, DoubleClickOnTheStatusPanelShowsTheSettingsWindow) {
    TSilentServer silent;
    TEngineFolder f;
    f.WriteScript("SILENT", {"SETURL 127.0.0.1", "SETPORT " + std::to_string(silent.Port), "SETLOGIN clerk",
                             "SETPASS p", "CONNECT", "DONE"});
    auto p = f.Start({{"DISPLAY", display_}});
    p->WriteStdin(ParamBlock(
        {TEngineFolder::ConfigFileOption(), "-bankid=SILENT", "-d=status", "-autoclose=true", "-END-"}));
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(p->Running()) << p->Stderr();
    // The memo (16, 8, 537 x 425 in the window at 528, 63): dark text on white once shown; the
    // screen's black background before.
    auto memoText = [](const TImage& shot) { return shot.DarkLight(528 + 20, 63 + 12, 500, 300); };
    EXPECT_EQ(memoText(Screenshot("before-settings")).second, 0);
    EXPECT_EQ(
        Run({Tool("xdotool"), "mousemove", "150", "77", "click", "--repeat", "2", "--delay", "80", "1"}), 0);
    std::this_thread::sleep_for(800ms);
    TImage shot = Screenshot("settings");
    KeepShot("settings");
    auto [dark, light] = memoText(shot);
    EXPECT_GT(dark, 300);  // 25 lines of text
    EXPECT_GT(light, 50000);
    // OK closes it; the run goes on.
    Click(528 + 248 + 37, 63 + 448 + 12);
    EXPECT_EQ(memoText(Screenshot("settings-closed")).second, 0);
    EXPECT_TRUE(p->Running());
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(30s), 0);
    EXPECT_EQ(p->Stderr(), "Cancelled by user");
}

// A demo replay in the verbose mode: the captured lines arrive in the log pane, and the run ends as a
// success with the window left open.
TEST_F(WindowOnXvfb, DemoReplayShowsTheCapturedLines) {
    TEngineFolder f;
    f.WriteScript("SHOW", {"CONNECT", "GET C:\\In\\shown.txt, /x", "DISCONNECT", "DONE"});
    std::string captured;
    for (int i = 1; i <= 8; ++i)
        captured += "  [REPLY 226 captured reply number " + std::to_string(i) + "]\r\n";
    WriteFile(f.DriveC() + "/Quenlar/Config/demos/SHOW.dm3", captured);
    WriteFile(f.DriveC() + "/Quenlar/Config/demos/SHOW.rs3", "replayed file");
    fs::create_directories(f.DriveC() + "/In");
    auto p = f.Start({{"DISPLAY", display_}});
    p->WriteStdin(ParamBlock({TEngineFolder::ConfigFileOption(), "-bankid=SHOW", "-d=verbose", "-demo=true",
                              "-download=C:\\In\\shown.txt", "-autoclose=false", "-END-"}));
    // Two groups of six lines (2 x 600 ms), then a second before the end.
    for (int i = 0; i < 100 && ReadFile(f.DriveC() + "/In/shown.txt").empty(); ++i)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(p->Running()) << p->Stderr();
    EXPECT_EQ(ReadFile(f.DriveC() + "/In/shown.txt"), "replayed file");
    TImage shot = Screenshot("demo");
    auto [paneDark, paneLight] = shot.DarkLight(4, 96, 280, 110);
    EXPECT_GT(paneDark, 300);  // eight lines of text
    EXPECT_GT(paneLight, 15000);
    p->Signal(SIGTERM);
    EXPECT_EQ(p->Wait(20s), 0);
    EXPECT_EQ(p->Stderr(), "");
    EXPECT_EQ(p->Stdout(), "");
    if (const char* keep = std::getenv("BRANNOC_SCREENSHOT_DIR"))
        fs::copy_file(shots_.Path() + "/demo.png", std::string(keep) + "/brannoc-demo.png",
                      fs::copy_options::overwrite_existing);
}

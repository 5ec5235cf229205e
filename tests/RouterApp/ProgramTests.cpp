// The real program, started as a user starts it: installed in the Applications folder of a simulated
// Mac's root (which it finds by itself), on Qt's offscreen platform, with configuration and runtime
// folders of the test's own. Its self-test and window pictures are switched on by the environment.
#include "AppFixture.h"
#include "LaunchOptions.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <iostream>
#include <regex>
#include <sys/resource.h>

using namespace apptest;

namespace {

// An app that plays a 440 Hz tone at half of full scale (-6.02 dBFS) through the default output.
const char* toneWorld = R"({
  "devices": [
    {"uid": "speakers", "name": "Speakers", "output": {"streams": [2]}},
    {"uid": "mic", "name": "Microphone", "input": {"streams": [1], "signal": {"type": "noise", "amplitude": 0.05}}}
  ],
  "apps": [
    {"bundleID": "com.example.Tone", "name": "Tone Generator",
     "play": {"signal": {"type": "sine", "frequency": 440, "amplitude": 0.5}}}
  ]
  PERMISSIONS
})";

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = mac.installApp() / "Contents/MacOS/TOLVI Router";
        for (const char* folder : {"config", "runtime"})
            fs::create_directories(mac.path() / folder);
        fs::permissions(mac.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    fs::path writeWorld(const std::string& permissions) const {
        std::string text = toneWorld;
        text.replace(text.find("PERMISSIONS"), 11, permissions);
        const fs::path path = mac.path() / "world.json";
        std::ofstream(path) << text;
        return path;
    }
    // A screen of this size and backing scale for the offscreen platform.
    std::string screen(double dpr) const {
        const fs::path path = mac.path() / ("screen-" + std::to_string(dpr) + ".json");
        std::ofstream(path)
            << R"({"screens": [{"name": "Display", "x": 0, "y": 0, "width": 1920, "height": 1080,
                                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": )"
            << dpr << "}]}";
        return "offscreen:configfile=" + path.string();
    }
    QProcess* start(const QStringList& arguments, const std::map<std::string, std::string>& variables,
                    double dpr = 1, QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        auto* p = new QProcess;
        processes.push_back(p);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((mac.path() / "config").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((mac.path() / "runtime").string()));
        environment.insert("QT_QPA_PLATFORM", QString::fromStdString(screen(dpr)));
        environment.remove("TOLVI_ROUTER_AUTOTEST");
        environment.remove("TOLVI_ROUTER_SNAPSHOT");
        for (const auto& [name, value] : variables)
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        p->setProcessEnvironment(environment);
        p->setProcessChannelMode(channels);
        // A disk that fills up (FileSizeLimit) makes writes fail instead of ending the program.
        p->setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_IGN); });
        p->start(QString::fromStdString(program.string()), arguments);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }
    // Ends the program as Ctrl-C does; its exit status.
    int interrupt(QProcess* p, int signal = SIGINT) {
        // A program that has already ended has no id, and kill(0) would signal this test's whole group.
        if (const auto pid = static_cast<pid_t>(p->processId()); pid > 0)
            ::kill(pid, signal);
        EXPECT_TRUE(p->waitForFinished(10000));
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    static std::vector<std::string> reportLines(const fs::path& report) {
        std::vector<std::string> out;
        std::istringstream in(readFile(report));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // Waits for the report's last line, as the program rewrites the report.
    static bool waitForReport(const fs::path& report, double seconds) {
        return waitUntil(
            [&] {
                const auto lines = reportLines(report);
                return lines.size() >= 2 && lines.back().rfind("system source:", 0) != 0;
            },
            seconds);
    }
    // Keeps a picture in the build folder, to be looked at.
    static void keep(const fs::path& picture, const std::string& name) {
        fs::create_directories(TOLVI_PICTURES_DIR);
        fs::copy_file(picture, fs::path(TOLVI_PICTURES_DIR) / name, fs::copy_options::overwrite_existing);
    }

    MacFolder mac;
    fs::path program;
    std::vector<QProcess*> processes;
};

TEST_F(ProgramTest, TheSelfTestMeasuresTheTonePlayedAndThePictureShowsTheWindow) {
    const fs::path report = mac.path() / "report.txt", picture = mac.path() / "window.png";
    const std::regex measured(
        R"(system source: connected=(\w+) peak=(-?\d+\.\d) dBFS dropouts=(\d+) buffer=(\d+) ms )"
        R"(drift=([+-]\d+) ppm samples=(\d+))");
    // The devices' threads run at ordinary priority here, so a machine loaded far beyond its cores can
    // starve one for longer than the 40 ms buffer. A run with a dropout is repeated once; the second
    // must be clean.
    std::smatch m;
    std::vector<std::string> lines;
    QProcess* p = nullptr;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        fs::remove(report);
        fs::remove(picture);
        p = start({"--world", QString::fromStdString(writeWorld("").string())},
                  {{"TOLVI_ROUTER_AUTOTEST", report.string()}, {"TOLVI_ROUTER_SNAPSHOT", picture.string()}});
        ASSERT_TRUE(waitForReport(report, 40)) << readFile(report);
        lines = reportLines(report);
        ASSERT_EQ(lines.size(), 3u) << readFile(report);
        ASSERT_TRUE(std::regex_match(lines[1], m, measured)) << lines[1];
        std::cout << "attempt " << attempt << ": " << lines[1] << "\n";
        if (m[3] == "0")
            break;
        EXPECT_EQ(interrupt(p), 0);
    }
    RecordProperty("measurement", lines[1]);
    EXPECT_EQ(lines[0], "added: message=-");
    EXPECT_EQ(lines[2], "removed");
    EXPECT_EQ(m[1], "yes");
    EXPECT_NEAR(std::stod(m[2]), 20 * std::log10(0.5), 0.5) << lines[1];
    EXPECT_EQ(m[3], "0") << lines[1];
    EXPECT_NEAR(std::stoi(m[6]), 80, 8) << lines[1];

    ASSERT_TRUE(waitUntil([&] { return fs::exists(picture); }, 10));
    const QImage image(QString::fromStdString(picture.string()));
    EXPECT_EQ(image.width(), 960);
    EXPECT_GE(image.height(), 660) << "the content, with the window's menu bar above it";
    EXPECT_LE(image.height(), 700);
    keep(picture, "program-window.png");
    EXPECT_EQ(interrupt(p), 0);
    EXPECT_NE(readFile(mac.path() / "config/TOLVI/TOLVI Router.json").find("routerPatch"), std::string::npos)
        << "the patch was saved on the way out";
}

TEST_F(ProgramTest, WithoutThePermissionTheReportSaysThereIsNoSystemSource) {
    // On this Mac a refused permission keeps the system source from being made at all.
    const fs::path report = mac.path() / "report.txt";
    QProcess* p = start(
        {"--world",
         QString::fromStdString(writeWorld(R"(, "permissions": {"systemAudioRecording": false})").string())},
        {{"TOLVI_ROUTER_AUTOTEST", report.string()}});
    ASSERT_TRUE(waitForReport(report, 20)) << readFile(report);
    const auto lines = reportLines(report);
    ASSERT_EQ(lines.size(), 2u) << readFile(report);
    ASSERT_EQ(lines[0].rfind("added: message=", 0), 0u);
    const std::string reason = lines[0].substr(15);
    EXPECT_NE(reason, "-");
    EXPECT_EQ(lines[1], "no system source: message=" + reason);
    EXPECT_EQ(interrupt(p, SIGTERM), 0);
}

TEST_F(ProgramTest, ALaterLaunchHandsOverAndTheRunningProgramShowsItsWindow) {
    const fs::path picture = mac.path() / "window.png";
    // The first starts as the login item: no window; on a screen of backing scale 2.
    QProcess* first = start({"--launched-as-login-item"}, {{"TOLVI_ROUTER_SNAPSHOT", picture.string()}}, 2);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(mac.path() / "config/TOLVI/TOLVI Router.json"); }, 10))
        << "the first has started and stored its patch";
    QProcess* second = start({}, {});
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // Only a shown window is pictured: the reopen reached the first program.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(picture); }, 10));
    const QImage image(QString::fromStdString(picture.string()));
    EXPECT_EQ(image.width(), 2 * 960) << "twice the window's width at backing scale 2";
    EXPECT_GE(image.height(), 2 * 660);
    keep(picture, "program-window@2x.png");

    // A program that died leaves its lock behind; the next launch takes it over and runs by itself.
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    first->waitForFinished(5000);
    QProcess* third = start({}, {});
    EXPECT_FALSE(third->waitForFinished(1500));
    EXPECT_EQ(interrupt(third, SIGTERM), 0);
}

TEST_F(ProgramTest, SettingsThatCannotBeSavedAtQuitAreReportedAndTheStatusSaysSo) {
    const fs::path settings = mac.path() / "config/TOLVI/TOLVI Router.json";
    QProcess* p = start({"--launched-as-login-item"}, {}, 1, QProcess::SeparateChannels);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(settings); }, 10)) << "it has stored its starting patch";
    // The disk fills up: from now on no file of the program grows by a byte.
    const rlimit full{0, RLIM_INFINITY};
    ASSERT_EQ(prlimit(static_cast<pid_t>(p->processId()), RLIMIT_FSIZE, &full, nullptr), 0);
    const std::string before = readFile(settings);
    EXPECT_EQ(interrupt(p, SIGTERM), 1);
    const std::string said = p->readAllStandardError().toStdString();
    EXPECT_NE(said.find("TOLVI Router: The patch and settings could not be saved in " + settings.string() +
                        ": File too large"),
              std::string::npos)
        << said;
    EXPECT_EQ(readFile(settings), before) << "the file of the last save is kept whole";
}

TEST_F(ProgramTest, ASecondProgramWithTheSameSettingsButAnotherRuntimeFolderIsRefused) {
    // Two sessions of one user (or a launch with another XDG_RUNTIME_DIR) share the settings file, and a
    // running program writes its patch over it when it quits: only one may run with it.
    QProcess* first = start({"--launched-as-login-item"}, {});
    ASSERT_TRUE(waitUntil([&] { return fs::exists(mac.path() / "config/TOLVI/TOLVI Router.json"); }, 10));
    const fs::path otherRuntime = mac.path() / "other runtime";
    fs::create_directories(otherRuntime);
    fs::permissions(otherRuntime, fs::perms::owner_all, fs::perm_options::replace);
    QProcess* second = start({}, {{"XDG_RUNTIME_DIR", otherRuntime.string()}}, 1, QProcess::SeparateChannels);
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second runs beside the first";
    EXPECT_EQ(second->exitCode(), 1);
    const std::string said = second->readAllStandardError().toStdString();
    EXPECT_NE(said.find("TOLVI Router: TOLVI Router is already running with the settings in " +
                        (mac.path() / "config/TOLVI/TOLVI Router.json").string() + " (process " +
                        std::to_string(first->processId()) + ")"),
              std::string::npos)
        << said;
    EXPECT_EQ(first->state(), QProcess::Running);
    // Once the first has quit, the settings are free.
    EXPECT_EQ(interrupt(first, SIGTERM), 0);
    QProcess* third = start({}, {{"XDG_RUNTIME_DIR", otherRuntime.string()}});
    EXPECT_FALSE(third->waitForFinished(1500));
    EXPECT_EQ(interrupt(third, SIGTERM), 0);
    // A lock that cannot be made (here a folder in its place) stops nobody: the program runs and says
    // that it could not make sure.
    const fs::path lock = mac.path() / "config/TOLVI/TOLVI Router.json.instance";
    fs::remove(lock);
    fs::create_directory(lock);
    QProcess* fourth = start({}, {}, 1, QProcess::SeparateChannels);
    EXPECT_FALSE(fourth->waitForFinished(1500));
    EXPECT_EQ(interrupt(fourth, SIGTERM), 0);
    EXPECT_NE(
        fourth->readAllStandardError().toStdString().find("cannot make sure that no other TOLVI Router uses"),
        std::string::npos);
}

TEST_F(ProgramTest, TheCommandLineIsChecked) {
    QProcess* help = start({"--help"}, {});
    ASSERT_TRUE(help->waitForFinished(5000));
    EXPECT_EQ(help->exitCode(), 0);
    EXPECT_TRUE(help->readAllStandardOutput().startsWith("Usage: TOLVI Router"));
    QProcess* wrong = start({"--frobnicate"}, {});
    ASSERT_TRUE(wrong->waitForFinished(5000));
    EXPECT_EQ(wrong->exitCode(), 2);
    QProcess* missing = start({"--world", "/nonexistent/world.json"}, {});
    ASSERT_TRUE(missing->waitForFinished(5000));
    EXPECT_EQ(missing->exitCode(), 1);

    // A root that is no folder is refused with the command line, saying what it is.
    const fs::path file = mac.path() / "world.json";
    std::ofstream(file) << "{}";
    for (const auto& [root, says] :
         {std::pair<fs::path, std::string>{file, " is not a folder."},
          std::pair<fs::path, std::string>{mac.path() / "nowhere", " does not exist."}}) {
        std::string error;
        const std::string rootArgument = root.string();
        char* argv[] = {const_cast<char*>("TOLVI Router"), const_cast<char*>("--root"),
                        const_cast<char*>(rootArgument.c_str())};
        EXPECT_FALSE(shell::LaunchOptions::parse(3, argv, error));
        EXPECT_NE(error.find(rootArgument + says), std::string::npos) << error;
    }
    QProcess* notAFolder = start({"--root", QString::fromStdString(file.string())}, {});
    ASSERT_TRUE(notAFolder->waitForFinished(5000));
    EXPECT_EQ(notAFolder->exitCode(), 2);
}

} // namespace

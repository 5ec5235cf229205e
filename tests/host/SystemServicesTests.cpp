// The simulated Mac's services outside the audio server: its command-line tools in the root, launchd's
// job that restarts the audio server when a tool ends it, and the administrator prompt that the world
// answers. The tools run for real through /bin/sh.
#include <Foundation/NSAppleScript.h>
#include <host/Host.h>
#include <host/PlugInServer.h>
#include <host/SystemServices.h>
#include <host/SystemTools.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Exit code and the combined stdout and stderr of one shell command.
struct ShellRun {
    int status;
    std::string out;
};

// Runs command through popen with stderr joined to stdout and reads the output to the end before
// pclose; status is -1 when popen fails or the shell did not exit normally, e.g. when a signal
// ended it.
ShellRun sh(const std::string& command) {
    ShellRun r{-1, {}};
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    char buffer[256];
    while (p != nullptr && fgets(buffer, sizeof buffer, p) != nullptr)
        r.out += buffer;
    const int status = p != nullptr ? pclose(p) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Waits (briefly, in real time) for launchd's thread to have handled a request.
bool eventually(const std::function<bool()>& done) {
    // At most 200 tries 10 ms apart, about two seconds, then one last check, so a request handled
    // during the final sleep still counts.
    for (int i = 0; i < 200 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class SystemServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The root's name holds spaces and single quotes on purpose, so every command must quote
        // it through tool(); the random number keeps runs apart.
        root = fs::temp_directory_path() / ("tolvi mac root 'x' " + std::to_string(std::random_device{}()));
        fs::create_directories(root);
        host::World world = host::World::builtIn();
        world.root = root;
        host = host::Host::start(world);
        job = host->system().audioServerJob();
        ASSERT_NE(job, nullptr);
    }
    void TearDown() override {
        host::Host::stop();
        host.reset();
        fs::remove_all(root);
    }
    // One shell word, whatever the root's name holds.
    std::string tool(const char* path) const {
        // Wraps the path in single quotes and turns each quote inside into '\'' (close, escaped
        // quote, reopen); e.g. a'b becomes 'a'\''b'.
        std::string word = "'";
        for (char c : (root / path).string())
            word += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return word + "'";
    }

    fs::path root;
    std::shared_ptr<host::Host> host;
    host::AudioServerJob* job = nullptr;
};

TEST_F(SystemServicesTest, PgrepFindsOnlyTheAudioServerWhileItRuns) {
    // The job's pid is the server process that pgrep must report, alone on one line.
    const pid_t pid = job->pid();
    EXPECT_GT(pid, 0);
    EXPECT_EQ(sh(tool("usr/bin/pgrep") + " -x coreaudiod").out, std::to_string(pid) + "\n");
    // launchd itself is not among the processes pgrep sees, so it finds nothing and exits 1.
    EXPECT_EQ(sh(tool("usr/bin/pgrep") + " -x launchd").status, 1);
    host::Host::stop();
    EXPECT_EQ(sh(tool("usr/bin/pgrep") + " -x coreaudiod").status, 1) << "no server once the host stopped";
    // With no server running, killall matches nothing and also exits 1.
    EXPECT_EQ(sh(tool("usr/bin/killall") + " coreaudiod").status, 1);
}

TEST_F(SystemServicesTest, EndingTheServerMakesLaunchdStartANewOneUnlessItHoldsOn) {
    // ignoresQuit and kickstartFails set how the job reacts; restarts says whether a new server
    // pid must appear.
    struct Case {
        const char* command;
        bool ignoresQuit;
        bool kickstartFails;
        bool restarts;
    };
    // Row by row: a plain killall restarts the server unless it ignores the quit; -9 ends it even
    // then; kickstart -k restarts it even when it ignores the quit, but not when the kickstart
    // fails; kickstart without -k leaves the running server alone.
    const Case cases[] = {
        {"usr/bin/killall coreaudiod", false, false, true},
        {"usr/bin/killall coreaudiod", true, false, false},
        {"usr/bin/killall -9 coreaudiod", true, true, true},
        {"bin/launchctl kickstart -k system/com.apple.audio.coreaudiod", true, false, true},
        {"bin/launchctl kickstart -k system/com.apple.audio.coreaudiod", false, true, false},
        {"bin/launchctl kickstart system/com.apple.audio.coreaudiod", false, false, false},
    };
    for (const Case& c : cases) {
        job->setIgnoresQuit(c.ignoresQuit);
        job->setKickstartFails(c.kickstartFails);
        const pid_t before = job->pid();
        const size_t requests = job->requests().size();
        const std::string command = c.command;
        // Only the tool's path goes through tool(); the arguments keep their leading space, e.g.
        // "usr/bin/killall" and " coreaudiod".
        const size_t space = command.find(' ');
        // Every command exits 0, whether or not a restart follows.
        EXPECT_EQ(sh(tool(command.substr(0, space).c_str()) + command.substr(space)).status, 0) << c.command;
        if (c.restarts) {
            // The restart happens on launchd's thread, so the test polls for a new pid, then
            // checks that pgrep reports exactly that pid.
            EXPECT_TRUE(eventually([&] { return job->pid() != before; })) << c.command;
            EXPECT_EQ(sh(tool("usr/bin/pgrep") + " -x coreaudiod").out, std::to_string(job->pid()) + "\n");
        } else {
            // This gives a restart that should not happen time to show up; after 100 ms the pid
            // must still be the old one.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(job->pid(), before) << c.command;
        }
        // killall and kickstart -k each add exactly one request to the job, even in the rows where
        // no restart follows.
        if (command.find("kickstart -k") != std::string::npos ||
            command.find("killall") != std::string::npos) {
            EXPECT_TRUE(eventually([&] { return job->requests().size() == requests + 1; })) << c.command;
        }
    }
    // A kickstart of any other service label exits with status 113.
    EXPECT_EQ(sh(tool("bin/launchctl") + " kickstart -k system/com.example.other").status, 113);
}

#ifdef TOLVI_BRIDGE_BUNDLE
// What self-removal relies on: once the driver's bundle is gone, the server that launchd starts after
// killall no longer publishes its devices.
TEST(AudioServerRestartTest, TheNewServerLoadsOnlyTheDriversStillInstalled) {
    // The random suffix keeps this root apart from other runs; the name has no quote, so the
    // hand-quoted killall below is enough.
    const fs::path root =
        fs::temp_directory_path() / ("tolvi-mac-restart-" + std::to_string(std::random_device{}()));
    std::string error;
    // Copies the bridge bundle into the root; an empty path means the install failed and error
    // says why.
    const fs::path installed = host::PlugInServer::install(TOLVI_BRIDGE_BUNDLE, root, error);
    ASSERT_FALSE(installed.empty()) << error;
    host::World world = host::World::builtIn();
    world.root = root;
    auto h = host::Host::start(world);
    host::AudioServerJob& job = *h->system().audioServerJob();
    const AudioObjectID device = h->objects().deviceID("com.tolvi.audiobridge.device");
    ASSERT_NE(device, 0u);
    const std::string killall = "'" + (root / "usr/bin/killall").string() + "' coreaudiod";

    pid_t before = job.pid();
    ASSERT_EQ(sh(killall).status, 0);
    ASSERT_TRUE(eventually([&] { return job.pid() != before; }));
    const AudioObjectID again = h->objects().deviceID("com.tolvi.audiobridge.device");
    EXPECT_NE(again, 0u);
    // Same UID but a new object ID: the restarted server published its devices again.
    EXPECT_NE(again, device) << "a new server publishes new objects";

    // With the installed bundle gone, the next server finds neither the device nor the driver's
    // plug-in.
    fs::remove_all(installed);
    before = job.pid();
    ASSERT_EQ(sh(killall).status, 0);
    ASSERT_TRUE(eventually([&] { return job.pid() != before; }));
    EXPECT_EQ(h->objects().deviceID("com.tolvi.audiobridge.device"), 0u);
    EXPECT_EQ(h->plugIns().plugInID("com.tolvi.audiobridge.driver"), 0u);
    host::Host::stop();
    fs::remove_all(root);
}
#endif

TEST_F(SystemServicesTest, PkgutilForgetsAReceiptOnce) {
    // The receipts folder comes from the started host's root; the test only adds both receipt
    // files of com.tolvi.router and one plist of another package.
    for (const char* ext : {".plist", ".bom"})
        std::ofstream(root / "var/db/receipts" / (std::string("com.tolvi.router") + ext)) << "receipt";
    std::ofstream(root / "var/db/receipts/com.tolvi.other.plist") << "receipt";
    const ShellRun first = sh(tool("usr/sbin/pkgutil") + " --forget com.tolvi.router");
    EXPECT_EQ(first.status, 0);
    // Forgetting removes the package's receipt and prints its ID with the volume as /.
    EXPECT_EQ(first.out, "Forgot package 'com.tolvi.router' on '/'.\n");
    EXPECT_FALSE(fs::exists(host::SystemTools::receipt(root, "com.tolvi.router")));
    // Only the named package loses its receipt; the other one stays.
    EXPECT_TRUE(fs::exists(root / "var/db/receipts/com.tolvi.other.plist"));
    const ShellRun second = sh(tool("usr/sbin/pkgutil") + " --forget com.tolvi.router");
    // A second forget finds no receipt and exits 1.
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "No receipt for 'com.tolvi.router' found at '/'.\n");
    // A package ID that climbs out of the receipts folder is refused with status 1.
    EXPECT_EQ(sh(tool("usr/sbin/pkgutil") + " --forget ../../../etc/passwd").status, 1);
}

TEST(AdministratorPromptTest, TheWorldSaysHowTheAdministratorAnswers) {
    using Answer = foundation::AdministratorAuthority::Answer;
    // world is the JSON of a world; number is the AppleScript error number expected, 0 for a
    // script that runs.
    struct Case {
        const char* world;
        long number;
    };
    const Case cases[] = {
        {R"({"devices": []})", 0},
        {R"({"devices": [], "permissions": {"administratorPrompt": "cancel"}})",
         NSAppleScriptUserCanceledError},
        {R"({"devices": [], "permissions": {"administratorPrompt": "fail"}})",
         NSAppleScriptAuthorizationFailedError},
    };
    for (const Case& c : cases) {
        auto h = host::Host::start(host::World::fromJson(c.world));
        auto script = NSAppleScript::withSource(
            R"(do shell script "true" with prompt "Why" with administrator privileges)");
        CFDictionaryRef info = nullptr;
        // has_value() is true when the script ran; on failure info receives an error dictionary
        // that the caller must release.
        const bool ran = script->executeAndReturnError(&info).has_value();
        long number = 0;
        if (info != nullptr) {
            // Reads the error number out of the dictionary as a long.
            CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(info, NSAppleScriptErrorNumber)),
                             kCFNumberLongType, &number);
            CFRelease(info);
        }
        // The script must run only when the world approves, and otherwise fail with exactly the
        // expected number.
        EXPECT_EQ(ran, c.number == 0) << c.world;
        EXPECT_EQ(number, c.number) << c.world;
        // Each world shows the prompt once, with the script's prompt text, whatever the answer.
        EXPECT_EQ(h->system().administratorPrompt().shown(), std::vector<std::string>{"Why"});
        // Switching the answer on a running host makes the same script run, this time with no
        // error dictionary asked for.
        h->system().administratorPrompt().setAnswer(Answer::approved);
        EXPECT_TRUE(script->executeAndReturnError(nullptr).has_value());
        host::Host::stop();
    }
    // An answer that the world format does not know throws WorldError.
    EXPECT_THROW(host::World::fromJson(R"({"devices": [], "permissions": {"administratorPrompt": "maybe"}})"),
                 host::WorldError);
}

} // namespace

// Open at Login as an XDG autostart entry: written and removed, its status read back from the file
// with the keys that keep a desktop from starting it, its command quoted so that any path survives,
// and failures described. Every test works in a configuration folder of its own.
#include "InfoList.h"

#include <AppKit/NSAppleEventManager.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSBundle.h>
#include <ServiceManagement/SMAppService.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using servicemanagement::execArguments;
using servicemanagement::execValue;

namespace {

// Reads the whole file; a missing file gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ownExecutable() {
    // This test program's own path, read through /proc; a registered entry should name it as its
    // command.
    return fs::read_symlink("/proc/self/exe").string();
}

class LoginItem : public ::testing::Test {
protected:
    void SetUp() override {
        // A random folder for each test. XDG_CONFIG_HOME puts the autostart folder inside it, and
        // XFCE is the desktop that the OnlyShowIn and NotShowIn cases are judged against.
        folder = fs::temp_directory_path() / ("tolvi-login-item-" + std::to_string(std::random_device{}()));
        fs::create_directories(folder / "config");
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
        // The bundle identifier names the entry file, com.tolvi.router.desktop, as entry()
        // expects.
        std::ofstream(folder / "Info.plist")
            << infolist::xml({{"CFBundleIdentifier", "com.tolvi.router"}, {"CFBundleName", "TOLVI Router"}});
        foundation::setMainBundleInfoPath((folder / "Info.plist").string());
    }
    void TearDown() override {
        // Cleared so that no later test reads a bundle from the deleted folder.
        foundation::setMainBundleInfoPath("");
        fs::remove_all(folder);
    }
    fs::path entry() const { return folder / "config/autostart/com.tolvi.router.desktop"; }
    void writeEntry(const std::string& extra, const std::string& exec) const {
        fs::create_directories(entry().parent_path());
        // Writes the required keys, then any extra lines after Exec; each extra line must end in
        // its own newline.
        std::ofstream(entry()) << "[Desktop Entry]\nType=Application\nName=TOLVI Router\nExec=" << exec
                               << "\n"
                               << extra;
    }
    static std::string describe(CFErrorRef error) {
        // Takes ownership of error and releases it, so a caller must not release it again. A
        // description that cannot be converted gives an empty string.
        cf::Ref<CFStringRef> text(CFErrorCopyDescription(error));
        CFRelease(error);
        return cf::toString(text.get()).value_or("");
    }

    fs::path folder;
    SMAppService& service = SMAppService::mainApp();
};

TEST_F(LoginItem, RegisteringWritesAnEntryThatStartsThisProgramAsALoginItem) {
    // The folder is fresh, so nothing is registered yet.
    EXPECT_EQ(service.status(), SMAppServiceStatusNotRegistered);
    ASSERT_TRUE(service.registerAndReturnError(nullptr));
    EXPECT_EQ(service.status(), SMAppServiceStatusEnabled);

    const std::string text = readFile(entry());
    EXPECT_NE(text.find("Name=TOLVI Router\n"), std::string::npos) << text;
    // The value between "Exec=" and the next newline: for the line Exec=/x --y it is /x --y.
    const auto exec =
        text.substr(text.find("Exec=") + 5, text.find('\n', text.find("Exec=")) - text.find("Exec=") - 5);
    // Once unquoted, the command must be this program followed by the login-item argument.
    const std::vector<std::string> command = execArguments(exec);
    EXPECT_EQ(command,
              (std::vector<std::string>{ownExecutable(), std::string(appkit::loginItemLaunchArgument)}));
    // What the program then sees at launch.
    const auto event = appkit::launchEvent(command);
    EXPECT_EQ(event.eventID(), kAEOpenApplication);
    EXPECT_EQ(event.enumCodeValueOfParameter(keyAEPropData), OSType(keyAELaunchedAsLogInItem));
    // Without that argument the launch event carries no login-item code.
    EXPECT_FALSE(appkit::launchEvent({ownExecutable()}).enumCodeValueOfParameter(keyAEPropData));

    ASSERT_TRUE(service.unregisterAndReturnError(nullptr));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(service.status(), SMAppServiceStatusNotRegistered);
}

TEST_F(LoginItem, AnEntryTheDesktopWouldNotStartIsNotEnabled) {
    const std::string self = execValue({ownExecutable(), "--launched-as-login-item"});
    struct Case {
        const char* what;
        std::string extra;
        std::string exec;
        SMAppServiceStatus status;
    };
    // Each case overwrites the same entry. With XFCE as the desktop, OnlyShowIn=GNOME;XFCE; still
    // counts but GNOME;KDE; does not. An Exec that names another program, or one with an unmatched
    // quote, is not this program's login item.
    const Case cases[] = {
        {"plain", "", self, SMAppServiceStatusEnabled},
        {"switched on", "X-GNOME-Autostart-enabled=true\nOnlyShowIn=GNOME;XFCE;\n", self,
         SMAppServiceStatusEnabled},
        {"hidden", "Hidden=true\n", self, SMAppServiceStatusNotRegistered},
        {"switched off", "X-GNOME-Autostart-enabled=false\n", self, SMAppServiceStatusNotRegistered},
        {"other desktops only", "OnlyShowIn=GNOME;KDE;\n", self, SMAppServiceStatusNotRegistered},
        {"not in this desktop", "NotShowIn=XFCE;\n", self, SMAppServiceStatusNotRegistered},
        {"program missing", "TryExec=/nonexistent/tolvi\n", self, SMAppServiceStatusNotRegistered},
        {"another program", "", "/opt/Old Copy/TOLVI Router --launched-as-login-item",
         SMAppServiceStatusNotRegistered},
        {"unreadable command", "", "\"" + ownExecutable(), SMAppServiceStatusNotRegistered},
    };
    for (const Case& c : cases) {
        writeEntry(c.extra, c.exec);
        EXPECT_EQ(service.status(), c.status) << c.what;
    }
    // A second group does not count.
    fs::create_directories(entry().parent_path());
    // The keys sit under [Other] instead of [Desktop Entry].
    std::ofstream(entry()) << "[Other]\nType=Application\nExec=" << self << "\n";
    EXPECT_EQ(service.status(), SMAppServiceStatusNotRegistered);
}

TEST_F(LoginItem, RegisteringReplacesADisabledEntry) {
    writeEntry("Hidden=true\n", execValue({ownExecutable()}));
    ASSERT_TRUE(service.registerAndReturnError(nullptr));
    EXPECT_EQ(service.status(), SMAppServiceStatusEnabled);
    // The rewritten entry no longer has the key that disabled it.
    EXPECT_EQ(readFile(entry()).find("Hidden"), std::string::npos);
}

TEST_F(LoginItem, AnyPathSurvivesTheCommandsQuoting) {
    // Spaces, shell characters, quotes, backslashes, a tab, a newline and the empty path.
    const std::vector<std::string> paths = {
        "/Applications/TOLVI Router.app/Contents/MacOS/TOLVI Router",
        R"(/tmp/it's "quoted" \ $HOME `x` 100% ;|&<>*?#()~)",
        "/tmp/tab\there/new\nline",
        "/plain/path",
        "",
    };
    for (const std::string& path : paths) {
        const std::string value = execValue({path, "--launched-as-login-item"});
        // A newline must be escaped, because a desktop entry keeps one key per line.
        EXPECT_EQ(value.find('\n'), std::string::npos) << "one line: " << value;
        EXPECT_EQ(execArguments(value), (std::vector<std::string>{path, "--launched-as-login-item"}))
            << value;
    }
    // Written by hand in the freedesktop desktop entry format.
    EXPECT_EQ(execArguments(R"("/a b/c\\\\d" --x %f %%)"),
              (std::vector<std::string>{"/a b/c\\d", "--x", "%"}));
}

TEST_F(LoginItem, FailuresSayWhy) {
    // A file where the autostart folder belongs: no entry can be written, also for root.
    std::ofstream(folder / "config/autostart") << "";
    CFErrorRef error = nullptr;
    // Creating the autostart folder fails because a file already has its name.
    EXPECT_FALSE(service.registerAndReturnError(&error));
    ASSERT_NE(error, nullptr);
    const std::string why = describe(error);
    EXPECT_NE(why.find("cannot be saved in " + (folder / "config/autostart").string()), std::string::npos)
        << why;
    EXPECT_EQ(service.status(), SMAppServiceStatusNotRegistered);

    // With the file gone there is no entry, so unregistering has nothing to remove and fails with
    // its own message.
    fs::remove(folder / "config/autostart");
    error = nullptr;
    EXPECT_FALSE(service.unregisterAndReturnError(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(describe(error), "The program is not registered as a login item.");
}

TEST_F(LoginItem, WithoutABundleIdentifierThereIsNoLoginItem) {
    // Rewrites the bundle file without CFBundleIdentifier; the fixture's bundle path still points
    // at it.
    std::ofstream(folder / "Info.plist") << infolist::xml({{"CFBundleName", "TOLVI Router"}});
    EXPECT_EQ(service.status(), SMAppServiceStatusNotFound);
    CFErrorRef error = nullptr;
    EXPECT_FALSE(service.registerAndReturnError(&error));
    ASSERT_NE(error, nullptr);
    CFRelease(error);
    // The failed register must not have created the autostart folder.
    EXPECT_FALSE(fs::exists(folder / "config/autostart"));
}

} // namespace

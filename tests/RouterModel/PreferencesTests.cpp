// The preferences: what the model takes from them at creation, what it stores, what lies at the file's
// path (a FIFO, a device, a socket, a folder, links to them), temporaries and locks that writers which
// died left, and that a stored patch survives a writer killed in the middle of a save, a second writer,
// a full disk and a folder that cannot be written.
#include "PatchCodec.h"
#include "Preferences.h"
#include "PreferencesOnDisk.h"
#include "RouterModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using router::Preferences;
using router::RouterModel;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::filesystem::path path(const std::string& name) const {
        return std::filesystem::path(dir.path().toStdString()) / name;
    }
    std::filesystem::path file() const { return path("TOLVI Router.conf"); }

    // The patch writer as a process of its own.
    static pid_t spawn(std::vector<std::string> args) {
        args.insert(args.begin(), PATCH_WRITER_CHILD);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, PATCH_WRITER_CHILD, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    static int exitCode(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The exit code of a child that ends within `seconds`; none for one that hangs, which is killed.
    static std::optional<int> exitCodeWithin(pid_t pid, double seconds) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > giveUp) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::string readAll(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The kind of what lies at `p` itself (S_IFREG, S_IFLNK, ...); 0 for nothing.
    static mode_t kind(const std::filesystem::path& p) {
        struct stat info {};
        return lstat(p.c_str(), &info) == 0 ? info.st_mode & S_IFMT : 0;
    }

    QTemporaryDir dir;
};

TEST_F(PreferencesTest, OnlyFloat32ExactlyGivesFloat32Recordings) {
    struct Case {
        std::optional<std::string> stored;
        audiocore::SampleFormat format;
    };
    for (const Case& c :
         {Case{std::nullopt, audiocore::SampleFormat::int24}, Case{"int24", audiocore::SampleFormat::int24},
          Case{"", audiocore::SampleFormat::int24}, Case{"FLOAT32", audiocore::SampleFormat::int24},
          Case{"float32 ", audiocore::SampleFormat::int24},
          Case{"float32", audiocore::SampleFormat::float32}}) {
        std::filesystem::remove(file());
        auto preferences = std::make_shared<Preferences>(file());
        if (c.stored)
            preferences->setSampleFormat(*c.stored);
        EXPECT_EQ(RouterModel(preferences).format(), c.format) << c.stored.value_or("(none)");
    }
}

TEST_F(PreferencesTest, TheRecordingFolderIsTakenAsStoredElseTheMusicFolder) {
    auto preferences = std::make_shared<Preferences>(file());
    EXPECT_EQ(RouterModel(preferences).folder(), Preferences::musicFolder() / "TOLVI Router");
    preferences->setRecordingFolder("/nowhere/at all/Takes");
    EXPECT_EQ(RouterModel(preferences).folder(), std::filesystem::path("/nowhere/at all/Takes"));
}

TEST_F(PreferencesTest, TheMusicFolderIsTheDesktopsMusicLocationElseMusicAtHome) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_TRUE(QDir(config).exists()) << "the tests' own configuration folder";
    const std::filesystem::path home = QDir::homePath().toStdString();
    QFile::remove(config + "/user-dirs.dirs");
    EXPECT_EQ(Preferences::musicFolder(), home / "Music");
    {
        std::ofstream dirs((config + "/user-dirs.dirs").toStdString());
        dirs << "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    }
    EXPECT_EQ(Preferences::musicFolder(), home / "Tunes");
    QFile::remove(config + "/user-dirs.dirs");
}

TEST_F(PreferencesTest, ChoosingAFolderAsksTheChooserAndStoresTheAnswer) {
    auto preferences = std::make_shared<Preferences>(file());
    preferences->setRecordingFolder("/music/Old");
    RouterModel model(preferences);
    QSignalSpy changed(&model, &RouterModel::folderChanged);

    model.chooseFolder(); // no chooser installed yet: nothing happens
    std::vector<router::FolderRequest> asked;
    std::optional<std::filesystem::path> answer;
    model.setFolderChooser([&](const router::FolderRequest& request) {
        asked.push_back(request);
        return answer;
    });
    model.chooseFolder(); // cancelled
    answer = "/music/New Takes";
    model.chooseFolder();

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].startIn, std::filesystem::path("/music/Old"));
    EXPECT_EQ(asked[0].prompt, "Choose");
    EXPECT_TRUE(asked[0].canCreateDirectories);
    EXPECT_EQ(model.folder(), std::filesystem::path("/music/New Takes"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Preferences(file()).recordingFolder(), "/music/New Takes");
}

TEST_F(PreferencesTest, ChoosingTheDefaultFolderStoresItToo) {
    // The default follows the desktop's Music folder; a folder the user picked stays what was picked.
    auto preferences = std::make_shared<Preferences>(file());
    RouterModel model(preferences);
    QSignalSpy changed(&model, &RouterModel::folderChanged);
    const std::filesystem::path standard = model.folder();
    model.setFolderChooser([&](const router::FolderRequest&) { return std::optional(standard); });
    model.chooseFolder();
    EXPECT_EQ(Preferences(file()).recordingFolder(), standard.string());
    EXPECT_EQ(changed.count(), 0) << "the folder itself is the same";
}

TEST_F(PreferencesTest, APatchIsReadOnlyFromBytesAndOtherKeysSurviveItsWrites) {
    // As a person might have edited the file: the patch as text, not as bytes.
    std::ofstream(file()) << R"({"routerPatch": "{\"sources\":[],\"outputs\":[],\"cables\":[]}",
                                 "sawWelcomeGuide": true, "toldAboutMenuBar": "yes", "windowFrame": [1, 2]})";
    Preferences preferences(file());
    EXPECT_EQ(preferences.routerPatch(), std::nullopt) << "text is not a data value";
    preferences.setRouterPatch("{\"x\":\"\\u00e9 \\n\"}\n\x01");
    ASSERT_TRUE(preferences.flush());
    EXPECT_EQ(preferences.routerPatch(), "{\"x\":\"\\u00e9 \\n\"}\n\x01");
    EXPECT_TRUE(preferences.sawWelcomeGuide());
    EXPECT_FALSE(preferences.toldAboutMenuBar()) << "only a stored true is true";
    EXPECT_EQ(preferences.recordingFolder(), std::nullopt);
    // A key this version does not know is kept through the writes.
    std::ifstream in(file());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("windowFrame"), std::string::npos);
}

// --- What lies at the file's path ---

TEST_F(PreferencesTest, WhatIsNotARegularFileReadsAsNothingAtOnce) {
    // A FIFO would hold a reader in open() until some writer comes, for ever; a file larger than any
    // settings could be is not read either.
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(file().c_str(), 0644), 0); }},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
             std::filesystem::create_symlink(path("fifo"), file());
         }},
        {"a folder", [&] { std::filesystem::create_directory(file()); }},
        {"a file of 16 MiB and a byte",
         [&] {
             std::ofstream(file()) << "{}";
             std::filesystem::resize_file(file(), (16u << 20) + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file());
        std::filesystem::remove_all(path("fifo"));
        c.make();
        EXPECT_EQ(exitCodeWithin(spawn({file().string(), "--read"}), 10), 4);
    }
}

TEST_F(PreferencesTest, ASaveWritesOnlyOverARegularFileOrALinkToOne) {
    // Whatever lies there keeps its kind: a device, a socket or a folder is never replaced by a file,
    // neither at the path nor at the end of a link.
    const auto socketAt = [](const std::filesystem::path& p) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    };
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    std::vector<Case> cases{
        {"a socket", socketAt},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    };
    if (geteuid() == 0) // the numbers of /dev/null: nothing happens whatever is done to it
        cases.push_back({"a device", [](const std::filesystem::path& p) {
                             ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                         }});
    for (const Case& c : cases) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (linked ? " behind a link" : ""));
            std::filesystem::remove_all(file());
            std::filesystem::remove_all(path("node"));
            const std::filesystem::path node = linked ? path("node") : file();
            c.make(node);
            if (linked)
                std::filesystem::create_symlink(node, file());
            const mode_t before = kind(node);
            Preferences preferences(file());
            preferences.setRouterPatch("{}");
            EXPECT_FALSE(preferences.flush());
            EXPECT_EQ(kind(node), before);
            EXPECT_EQ(kind(file()), linked ? S_IFLNK : before);
        }
    }
    // A link to a regular file is written through: the link stays, the file it names holds the patch.
    std::filesystem::remove_all(file());
    std::ofstream(path("kept elsewhere.json")) << "{}";
    std::filesystem::create_symlink(path("kept elsewhere.json"), file());
    Preferences preferences(file());
    preferences.setRouterPatch("{\"sources\":[]}");
    EXPECT_TRUE(preferences.flush());
    EXPECT_EQ(kind(file()), S_IFLNK);
    EXPECT_EQ(preferencestest::bytesOnDisk(path("kept elsewhere.json"), "routerPatch"), "{\"sources\":[]}");
}

TEST_F(PreferencesTest, AWriteRemovesOnlyTemporariesOfWritersThatDiedAndNothingOfTheUsers) {
    // A writer's temporary as this program names it, of the writer with process id `pid`.
    const auto temporary = [](const std::filesystem::path& file, long pid) {
        return std::filesystem::path(file.string() + ".tolvi-" + std::to_string(pid) + "-Ab12Cd.tmp");
    };
    constexpr long gone = 2147483646; // no process has this id
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "the file is a link" : "the file itself");
        const std::filesystem::path folder = path(linked ? "linked" : "plain");
        // Where the writes go: the file, or the file that the link names, in a folder of its own.
        const std::filesystem::path target =
            linked ? folder / "dotfiles" / "config" : folder / "TOLVI Router.json";
        const std::filesystem::path file = folder / "TOLVI Router.json";
        std::filesystem::create_directories(target.parent_path());
        std::ofstream(target) << "{}";
        if (linked)
            std::filesystem::create_symlink(target, file);
        const std::filesystem::path stale = temporary(target, gone);
        // The user's own files beside the file and beside what the link names, a temporary of the old
        // kind (which a user could have named so too), and temporaries whose writers still run: this
        // process, and a writer whose id is not this system's but that holds its temporary's lock.
        const std::vector<std::filesystem::path> kept{
            target.string() + ".backup",           target.string() + ".old001",
            target.string() + ".Ab12Cd",           file.string() + ".backup",
            temporary(target, getpid()),           temporary(target, gone - 1),
            temporary(folder / "Other.json", gone)};
        for (const auto& p : kept)
            std::ofstream(p) << "keep";
        std::ofstream(stale) << R"({"sampleFormat": "int24"})";
        const int held = open(temporary(target, gone - 1).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        {
            Preferences preferences(file);
            preferences.setSampleFormat("float32");
            ASSERT_TRUE(preferences.flush());
        }
        close(held);
        EXPECT_FALSE(std::filesystem::exists(stale));
        for (const auto& p : kept)
            EXPECT_EQ(readAll(p), "keep") << p;
    }
}

// --- Writers that die or fail ---

// Two different patches of different sizes, large enough that writing one takes a while.
std::string bigPatch(int variant) {
    router::SavedPatch patch;
    for (int i = 0; i < 300 + variant * 20; ++i)
        patch.sources.push_back({audiocore::MixSourceKind::device, "uid-" + std::to_string(i), std::nullopt,
                                 false,
                                 "Source " + std::to_string(i) + " of patch " + std::to_string(variant), -1.5,
                                 false, i % 64, std::vector<int64_t>{0, 1}});
    return *router::PatchCodec::encode(patch);
}

class StoredPatchSurvival : public PreferencesTest {
protected:
    void SetUp() override {
        PreferencesTest::SetUp();
        a = bigPatch(0);
        b = bigPatch(1);
        writeFile(path("a.json"), a);
        writeFile(path("b.json"), b);
        Preferences preferences(file());
        preferences.setRouterPatch(a);
        ASSERT_TRUE(preferences.flush());
    }
    static void writeFile(const std::filesystem::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    }
    // What a fresh reader finds stored now.
    std::optional<std::string> stored() const { return Preferences(file()).routerPatch(); }

    std::string a, b;
};

TEST_F(StoredPatchSurvival, AWriterKilledAtAnyMomentLeavesThePreviousOrTheNewPatch) {
    std::mt19937 random(20240612);
    // µs after the writer's first save has landed: through the saves that follow, whatever their pace.
    std::uniform_int_distribution<int> delay(0, 50'000);
    int sawA = 0, sawB = 0;
    for (int i = 0; i < 100; ++i) {
        {
            Preferences preferences(file());
            preferences.setRouterPatch(a);
            ASSERT_TRUE(preferences.flush());
        }
        const pid_t child = spawn({file().string(), path("b.json").string(), path("a.json").string()});
        // Started from the same moment of its work each time, however slow the machine is today, so that
        // the kills fall among its saves and not before its first.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stored() != b && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child, SIGKILL);
        exitCode(child);
        const auto bytes = stored();
        ASSERT_TRUE(bytes) << "kill " << i << " left no readable patch";
        ASSERT_TRUE(*bytes == a || *bytes == b) << "kill " << i << " left a torn patch of " << bytes->size();
        ASSERT_TRUE(router::PatchCodec::decode(*bytes));
        (*bytes == a ? sawA : sawB)++;
    }
    EXPECT_GT(sawB, 0) << "the writer never got a patch through: the kills came too early";
    EXPECT_GT(sawA, 0) << "the writer never got past its first patch: the kills came too early";
    // Nothing the killed writers left behind (a lock, a half-written file) stops the next one, which
    // removes their temporaries.
    EXPECT_EQ(exitCode(spawn({file().string(), path("b.json").string()})), 0);
    EXPECT_TRUE(stored() == b);
    for (const auto& entry : std::filesystem::directory_iterator(file().parent_path()))
        EXPECT_EQ(entry.path().string().find(".tolvi-"), std::string::npos) << entry.path();
}

TEST_F(StoredPatchSurvival, ALockLeftBehindByAWriterThatDiedIsTakenAtOnce) {
    // Empty, as a writer killed while making it leaves it; and naming a process that is gone.
    for (const char* lock : {"", "2147483646\nTOLVI Router\nnowhere\n"}) {
        SCOPED_TRACE(lock);
        std::ofstream(file().string() + ".lock") << lock;
        EXPECT_EQ(exitCodeWithin(spawn({file().string(), path("b.json").string()}), 10), 0);
        EXPECT_TRUE(stored() == b);
        Preferences preferences(file());
        preferences.setRouterPatch(a);
        ASSERT_TRUE(preferences.flush());
    }
}

TEST_F(StoredPatchSurvival, TwoWritersOfOneFileNeverTearIt) {
    const pid_t first = spawn({file().string(), path("a.json").string(), path("b.json").string()});
    const pid_t second = spawn({file().string(), path("b.json").string(), path("a.json").string()});
    // However the two take turns, a reader finds one whole patch or the other, and sees them get through.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int sawB = 0;
    for (int i = 0; i < 200 || (sawB == 0 && std::chrono::steady_clock::now() < giveUp); ++i) {
        const auto bytes = stored();
        ASSERT_TRUE(bytes && (*bytes == a || *bytes == b)) << "read " << i;
        sawB += *bytes == b;
    }
    kill(first, SIGKILL);
    kill(second, SIGKILL);
    exitCode(first);
    exitCode(second);
    EXPECT_GT(sawB, 0) << "the writers never got a patch through";
}

TEST_F(StoredPatchSurvival, AFullDiskKeepsThePreviousPatch) {
    EXPECT_EQ(exitCode(spawn({file().string(), path("b.json").string(), "--file-size-limit", "4096"})), 1);
    EXPECT_TRUE(stored() == a);
}

TEST_F(StoredPatchSurvival, AFolderThatCannotBeWrittenKeepsThePreviousPatch) {
    const auto folder = file().parent_path();
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod(file().c_str(), 0444), 0);
    const int code = exitCode(spawn({file().string(), path("b.json").string(), "--as-nobody"}));
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(stored() == a);
}

} // namespace

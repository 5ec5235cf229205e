// The preference store without Qt, so that the sanitizer runs cover its writer thread: the file's
// format as earlier versions wrote it, one store per file, values from several threads, a write that
// waits for another writer, a removed file that stays removed, what the write observers hear and why a
// write failed.
#include "FileSizeLimit.h"
#include "PreferenceFile.h"
#include "PreferenceFormat.h"
#include "PreferenceStore.h"

#include <Dispatch/Dispatch.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

using router::PreferenceFile;
using router::PreferenceStore;
namespace format = router::PreferenceFormat;

namespace {

// Each test gets its own temporary folder, so stores keyed by path never meet across tests. The
// main queue is reset before and after each test, so observer calls queued by one test are not run
// in the next.
class PreferenceStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in the buffer in place, which is why it is given name.data()
        // and name is read afterwards.
        std::string name = (std::filesystem::temp_directory_path() / "tolvi-preferences-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder = name;
        dispatch::resetMainQueue();
    }
    void TearDown() override {
        dispatch::resetMainQueue();
        std::filesystem::remove_all(folder);
    }
    // Two levels down, so the folder that holds the file does not exist until a write makes it.
    std::filesystem::path file() const { return folder / "TOLVI" / "TOLVI Router.json"; }
    // A store whose file holds a sample format.
    std::shared_ptr<PreferenceStore> written() const {
        auto store = PreferenceStore::of(file());
        store->setText("sampleFormat", "int24");
        EXPECT_TRUE(store->flush());
        return store;
    }
    // The file's lock, held as another writer holds it for its turn: until the descriptor is closed.
    int anotherWritersTurn() const {
        // open has no O_CREAT, so the lock file must already exist; both tests that call this call
        // written() first. flock blocks until the lock is free and then holds it until the
        // descriptor is closed.
        const int lock = open(PreferenceFile(file()).lockPath().c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(flock(lock, LOCK_EX), 0);
        return lock;
    }
    // The values as they are on the disk now.
    format::Values onDisk() const {
        // An unreadable file and an unparsable one both give empty Values instead of an error.
        const auto text = PreferenceFile(file()).read();
        return text ? format::parse(*text).value_or(format::Values()) : format::Values();
    }

    std::filesystem::path folder;
};

TEST(PreferenceFormat, AFileOfAnEarlierVersionReadsAndIsWrittenAsItWas) {
    // As earlier versions wrote it, bytes in base64 and keys in order; a key nothing reads any more.
    const std::string earlier = R"({
    "Window Frame TOLVI Router main window": {
        "data": "AdnQywADAAAAAAFAAAAA"
    },
    "recordingFolder": "/home/someone/Music/TOLVI Router",
    "routerPatch": {
        "data": "eyJzb3VyY2VzIjpbXSwib3V0cHV0cyI6W10sImNhYmxlcyI6W119"
    },
    "sampleFormat": "float32",
    "sawWelcomeGuide": true,
    "somethingOld": [
        1,
        2.5,
        "three"
    ]
}
)";
    // The "data" objects are how bytes are stored. parse turns them into binary values, so the
    // patch reads back as the text that was encoded.
    const auto values = format::parse(earlier);
    ASSERT_TRUE(values);
    const auto& patch = values->at("routerPatch").get_binary();
    EXPECT_EQ(std::string(patch.begin(), patch.end()), R"({"sources":[],"outputs":[],"cables":[]})");
    EXPECT_EQ(values->at("recordingFolder"), "/home/someone/Music/TOLVI Router");
    EXPECT_EQ(values->at("sawWelcomeGuide"), true);
    // print must reproduce the text byte for byte: the four-space indent, the key order, the
    // unknown array and the final newline are all kept.
    EXPECT_EQ(format::print(*values), earlier);
}

TEST(PreferenceFormat, Base64ReadsAsEarlierVersionsReadItAndEveryByteSurvives) {
    EXPECT_EQ(format::fromBase64("aGVs\nbG8=\n"), "hello") << "line breaks are skipped";
    EXPECT_EQ(format::fromBase64("aGVsbG8"), "hello") << "padding may be missing";
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Prefixes of 0 to 4 bytes give inputs of 256 to 260 bytes, whose lengths leave remainders 1,
    // 2, 0, 1 and 2 when divided by 3. Every padding case is therefore round-tripped with every
    // byte value.
    for (std::size_t n = 0; n <= 4; ++n)
        EXPECT_EQ(format::fromBase64(format::toBase64(all.substr(0, n) + all)), all.substr(0, n) + all);
    // Two bytes encode to three characters plus one '=' of padding.
    EXPECT_EQ(format::toBase64("hi"), "aGk=");
}

TEST(PreferenceFormat, WhatIsNotOneObjectOrNestsTooDeepIsUnreadable) {
    // 2000 levels inside a key are rejected while 1000 are accepted (line below), so the depth
    // limit lies between the two. The other texts fail because none is one complete object.
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    for (const std::string& text : {std::string(), std::string("[]"), std::string("\"text\""),
                                    std::string(R"({"a": 1)"), R"({"a": )" + deep + "}"})
        EXPECT_EQ(format::parse(text), std::nullopt) << text.substr(0, 20);
    EXPECT_TRUE(format::parse(R"({"a": )" + std::string(1000, '[') + std::string(1000, ']') + "}"));
}

TEST_F(PreferenceStoreTest, UsersOfOneFileShareItsValuesAndTheLastOneWritesThemOut) {
    auto first = PreferenceStore::of(file());
    auto second = PreferenceStore::of(folder / "TOLVI" / ".." / "TOLVI" / "TOLVI Router.json");
    // of() gives one shared store per file: a path that differs only by a ../ step yields the same
    // pointer.
    EXPECT_EQ(first, second);
    // The value holds a NUL, hence the explicit length of 3.
    first->setBytes("routerPatch", std::string("\0\x01\xff", 3));
    second->setText("sampleFormat", "float32");
    EXPECT_EQ(second->bytes("routerPatch"), std::string("\0\x01\xff", 3));
    EXPECT_EQ(first->text("sampleFormat"), "float32");
    // Each getter answers only for its own type: a binary value is not text, and a text value is
    // not a flag.
    EXPECT_EQ(first->text("routerPatch"), std::nullopt) << "bytes are not text";
    EXPECT_EQ(first->flag("sampleFormat"), std::nullopt);
    first.reset();
    second.reset();
    // With both owners released, the values are on disk without an explicit flush.
    EXPECT_EQ(onDisk().value("sampleFormat", ""), "float32");
    // A later user reads the file afresh.
    std::ofstream(file()) << R"({"sawWelcomeGuide": true})";
    EXPECT_EQ(PreferenceStore::of(file())->flag("sawWelcomeGuide"), true);
}

TEST_F(PreferenceStoreTest, ValuesFromSeveralThreadsAllReachTheFile) {
    auto store = PreferenceStore::of(file());
    // Four threads each set their own key 300 times and flush at every 50th value, so flushes race
    // with sets from the other threads.
    constexpr int threads = 4, values = 300;
    std::vector<std::thread> setters;
    for (int t = 0; t < threads; ++t)
        setters.emplace_back([&, t] {
            for (int i = 0; i < values; ++i) {
                store->setText("key " + std::to_string(t), std::to_string(i));
                if (i % 50 == 0)
                    store->flush();
            }
        });
    for (auto& s : setters)
        s.join();
    ASSERT_TRUE(store->flush());
    const auto disk = onDisk();
    // The last value each thread set is 299. The final flush must carry every thread's latest
    // value, not only the values of the thread that flushes.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(disk.value("key " + std::to_string(t), ""), std::to_string(values - 1));
}

TEST_F(PreferenceStoreTest, WhileAnotherWriterHasItsTurnValuesAreStoredAndTheFileFollowsAfter) {
    auto store = written();
    const int lock = anotherWritersTurn();
    // None of these sets may block on the held lock. The loop finishing, with memory up to date
    // and the disk still old, shows that.
    for (int i = 0; i < 100; ++i)
        store->setText("sampleFormat", "float32 " + std::to_string(i));
    EXPECT_EQ(store->text("sampleFormat"), "float32 99");
    EXPECT_EQ(onDisk().value("sampleFormat", ""), "int24");
    // Closing the descriptor on another thread lets the flush below, which waits for its turn, go
    // ahead and return true.
    std::thread other([lock] { close(lock); }); // the other writer is done
    EXPECT_TRUE(store->flush());
    other.join();
    EXPECT_EQ(onDisk().value("sampleFormat", ""), "float32 99");
}

TEST_F(PreferenceStoreTest, ARemovedFileIsNeverWrittenBack) {
    auto store = written();
    // Also while a write waits for its turn: it ends before the file goes.
    const int lock = anotherWritersTurn();
    store->setText("sampleFormat", "float32");
    std::thread other([lock] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        close(lock);
    });
    store->removeFile();
    other.join();
    // Values set after the removal stay in memory. flush reports success, yet it puts no file
    // back.
    store->setFlag("toldAboutMenuBar", true);
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(store->flag("toldAboutMenuBar"), true) << "kept in memory";
    store.reset();
    // Not even the folder that held the file is left once the last owner goes.
    EXPECT_FALSE(std::filesystem::exists(file().parent_path())) << "nothing of it is left";
}

TEST_F(PreferenceStoreTest, ObserversHearEveryFailedWriteAndTheFirstThatSucceedsAgain) {
    std::filesystem::create_directories(folder);
    // A regular file named TOLVI takes the folder's place, so every write fails until it is
    // removed.
    std::ofstream(folder / "TOLVI") << "a file where the folder should be";
    auto store = PreferenceStore::of(file());
    std::vector<bool> heard;
    auto observer =
        std::make_shared<PreferenceStore::WriteObserver>([&](bool written) { heard.push_back(written); });
    store->observeWrites(observer);
    // What a write tells is on the main queue by the time a flush that waited for it returns.
    store->setText("sampleFormat", "int24");
    EXPECT_FALSE(store->flush());
    dispatch::drainMainQueue();
    ASSERT_FALSE(heard.empty());
    // More than one report may arrive for the failing write, so the test checks that every one is
    // false rather than counting them.
    EXPECT_EQ(std::count(heard.begin(), heard.end(), false), static_cast<long>(heard.size()));
    heard.clear();
    // With the blocker gone, two flushes succeed but only one true is heard: a success is told
    // only as a change from failure.
    std::filesystem::remove(folder / "TOLVI");
    for (const char* format : {"float32", "int24"}) {
        store->setText("sampleFormat", format);
        EXPECT_TRUE(store->flush());
    }
    dispatch::drainMainQueue();
    EXPECT_EQ(heard, std::vector<bool>{true}) << "a success is told only after a failure";
    // An observer that is gone hears nothing.
    observer.reset();
    std::filesystem::remove(file());
    // A folder at the file's own path makes the next write fail.
    std::filesystem::create_directory(file());
    store->setText("sampleFormat", "float32");
    EXPECT_FALSE(store->flush());
    dispatch::drainMainQueue();
    EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST_F(PreferenceStoreTest, AFailedWriteSaysWhyInTheSystemsWords) {
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string why;
    };
    // Each case makes the write fail in its own way. The expected words are the system's error
    // text, except in the folder case, which has its own wording.
    const Case cases[] = {
        {"a file where the folder should be", [&] { std::ofstream(file().parent_path()) << "a file"; },
         "Not a directory"},
        {"a folder at the path", [&] { std::filesystem::create_directories(file()); }, "it is a folder"},
        {"a link to nothing",
         [&] {
             std::filesystem::create_directories(file().parent_path());
             std::filesystem::create_symlink(folder / "nowhere", file());
         },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file().parent_path());
        c.make();
        auto store = PreferenceStore::of(file());
        store->setText("sampleFormat", "float32");
        EXPECT_FALSE(store->flush());
        EXPECT_EQ(store->writeFailure(), c.why);
    }
    // A full disk, and then room again.
    std::filesystem::remove_all(file().parent_path());
    auto store = written();
    {
        // Within this block no file may grow beyond 0 bytes, as on a full disk. The limit ends
        // with the block, so the later flush can succeed.
        const FileSizeLimit full(0);
        store->setText("sampleFormat", "float32");
        EXPECT_FALSE(store->flush());
    }
    EXPECT_EQ(store->writeFailure(), "File too large");
    // The failed write leaves the previous file whole.
    EXPECT_EQ(onDisk().value("sampleFormat", ""), "int24");
    // Retrying once there is room succeeds, and the failure text clears.
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(store->writeFailure(), std::nullopt);
}

} // namespace

// The plug-in storage file: round trips, atomic replacement, unreadable files and failing writes.
#include "TestBundle.h"

#include <AudioServerPlugIn/PlugInStorage.h>

#include <functional>
#include <sys/stat.h>

using pluginhost::PlugInStorage;

namespace {

// root is declared before storage, so its folder exists when storage is built, and storage is
// destroyed before root removes the tree.
class PlugInStorageTest : public ::testing::Test {
protected:
    testbundle::Root root;
    PlugInStorage storage{root.path(), "com.example.storage"};
};

TEST_F(PlugInStorageTest, ValuesRoundTripThroughTheFile) {
    EXPECT_FALSE(storage.copy(CFSTR("missing")));
    ASSERT_TRUE(storage.write(CFSTR("a"), CFSTR("first")));
    ASSERT_TRUE(storage.write(CFSTR("b"), kCFBooleanTrue));
    EXPECT_TRUE(std::filesystem::exists(storage.path()));
    // No temporary file is left behind.
    const auto files = std::distance(std::filesystem::directory_iterator(storage.path().parent_path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(files, 1);

    // A second instance has nothing in memory, so what it sees must come from the file.
    PlugInStorage again(root.path(), "com.example.storage"); // what a restarted server reads
    EXPECT_TRUE(CFEqual(again.copy(CFSTR("a")).get(), CFSTR("first")));
    EXPECT_TRUE(CFEqual(again.copy(CFSTR("b")).get(), kCFBooleanTrue));
    ASSERT_TRUE(again.remove(CFSTR("a")));
    // The first instance must see the removal made through the second one, not an old value from
    // before it.
    EXPECT_FALSE(storage.copy(CFSTR("a")));
    // Removing a key that was never stored counts as success.
    EXPECT_TRUE(storage.remove(CFSTR("never there")));
}

TEST_F(PlugInStorageTest, StoredValueIsACopy) {
    cf::Ref<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), CFSTR("x"));
    ASSERT_TRUE(storage.write(CFSTR("list"), list.get()));
    // Changing the array after the write must not change what was stored: the stored list keeps
    // one item.
    CFArrayAppendValue(list.get(), CFSTR("y"));
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(storage.copy(CFSTR("list")).get())), 1);
}

TEST_F(PlugInStorageTest, AnUnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
    // A truncated property-list text that cannot be parsed.
    testbundle::Root::writeFile(storage.path(), "{ \"a\" = ");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.copy(CFSTR("a")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[host] storage of com.example.storage is unreadable"), std::string::npos) << log;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(storage.write(CFSTR("a"), CFSTR("fresh")));
    // The write's own log output is captured and thrown away so it does not clutter the test
    // output.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(CFEqual(storage.copy(CFSTR("a")).get(), CFSTR("fresh")));
}

// Only a regular file of a sane size is read: a folder, a FIFO (which would block the read for good)
// or a link to an endless device (which would read until memory runs out) reads as empty, and is
// reported once however often the driver asks.
TEST_F(PlugInStorageTest, WhatIsNotASmallRegularFileReadsAsEmptyAndIsReportedOnce) {
    namespace fs = std::filesystem;
    // what labels failure messages, make builds the bad object at the storage path, and reason is
    // text the log must contain.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "it is a folder"},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is not a regular file"},
        {"a link to an endless device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "it is not a regular file"},
        {"an oversized file",
         [](const fs::path& p) {
             // The content "{}" is valid, and resize_file pads the file with zero bytes to one
             // byte over the limit, so only its size can cause the refusal.
             testbundle::Root::writeFile(p, "{}");
             fs::resize_file(p, PlugInStorage::maxFileSize + 1);
         },
         "it is larger than"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own bundle ID, and so its own path and its own once-only report.
        const std::string bundleID = "com.example.bad" + std::to_string(++n);
        PlugInStorage bad(root.path(), bundleID);
        // make creates the bad object directly at the path, so the parent folder must exist first.
        fs::create_directories(bad.path().parent_path());
        c.make(bad.path());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(bad.copy(CFSTR("a"))) << c.what;
        EXPECT_FALSE(bad.copy(CFSTR("b"))) << c.what;
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "[host] storage of " + bundleID + " is unreadable";
        const auto first = log.find(line);
        EXPECT_NE(first, std::string::npos) << c.what << ": " << log;
        // Searching again from first + 1 finds any second report; each case makes two reads with
        // different keys.
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << c.what << " is reported again: " << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.what << ": " << log;
    }
}

TEST_F(PlugInStorageTest, FailingWritesLeaveTheStoredValue) {
    ASSERT_TRUE(storage.write(CFSTR("a"), CFSTR("old")));
    // While writes fail, both write and remove must return false.
    storage.setWritesFail(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.write(CFSTR("a"), CFSTR("new")));
    EXPECT_FALSE(storage.remove(CFSTR("a")));
    testing::internal::GetCapturedStderr();
    storage.setWritesFail(false);
    // Once failures are turned off, the value written before them must still be on disk.
    EXPECT_TRUE(CFEqual(storage.copy(CFSTR("a")).get(), CFSTR("old")));
}

TEST_F(PlugInStorageTest, ValuesThatAreNotPropertyListsAreRefused) {
    cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    // A UUID is not a property-list type, so the write is refused, and so is a null value.
    EXPECT_FALSE(storage.write(CFSTR("id"), uuid.get()));
    EXPECT_FALSE(storage.write(CFSTR("null"), nullptr));
    // A refused write must not create the file at all.
    EXPECT_FALSE(std::filesystem::exists(storage.path()));
}

TEST_F(PlugInStorageTest, AnUnwritableFolderFailsTheWrite) {
    // A file where the storage folder should be.
    std::filesystem::create_directories(root.path() / "Library" / "Preferences" / "Audio");
    // A regular file stands where the storage folder should be, so the folder cannot be created.
    testbundle::Root::writeFile(PlugInStorage::folder(root.path()), "in the way");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.write(CFSTR("a"), CFSTR("v")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot write"), std::string::npos) << log;
}

} // namespace

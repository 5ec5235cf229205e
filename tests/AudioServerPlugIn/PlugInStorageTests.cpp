// The plug-in storage file: round trips, atomic replacement, unreadable files and failing writes.
#include "TestBundle.h"

#include <AudioServerPlugIn/PlugInStorage.h>

using pluginhost::PlugInStorage;

namespace {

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

    PlugInStorage again(root.path(), "com.example.storage"); // what a restarted server reads
    EXPECT_TRUE(CFEqual(again.copy(CFSTR("a")).get(), CFSTR("first")));
    EXPECT_TRUE(CFEqual(again.copy(CFSTR("b")).get(), kCFBooleanTrue));
    ASSERT_TRUE(again.remove(CFSTR("a")));
    EXPECT_FALSE(storage.copy(CFSTR("a")));
    EXPECT_TRUE(storage.remove(CFSTR("never there")));
}

TEST_F(PlugInStorageTest, StoredValueIsACopy) {
    cf::Ref<CFMutableArrayRef> list(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
    CFArrayAppendValue(list.get(), CFSTR("x"));
    ASSERT_TRUE(storage.write(CFSTR("list"), list.get()));
    CFArrayAppendValue(list.get(), CFSTR("y"));
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(storage.copy(CFSTR("list")).get())), 1);
}

TEST_F(PlugInStorageTest, AnUnreadableFileReadsAsEmptyAndIsReplacedOnWrite) {
    testbundle::Root::writeFile(storage.path(), "{ \"a\" = ");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.copy(CFSTR("a")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[host] storage of com.example.storage is unreadable"), std::string::npos) << log;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(storage.write(CFSTR("a"), CFSTR("fresh")));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(CFEqual(storage.copy(CFSTR("a")).get(), CFSTR("fresh")));
}

TEST_F(PlugInStorageTest, FailingWritesLeaveTheStoredValue) {
    ASSERT_TRUE(storage.write(CFSTR("a"), CFSTR("old")));
    storage.setWritesFail(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.write(CFSTR("a"), CFSTR("new")));
    EXPECT_FALSE(storage.remove(CFSTR("a")));
    testing::internal::GetCapturedStderr();
    storage.setWritesFail(false);
    EXPECT_TRUE(CFEqual(storage.copy(CFSTR("a")).get(), CFSTR("old")));
}

TEST_F(PlugInStorageTest, ValuesThatAreNotPropertyListsAreRefused) {
    cf::Ref<CFUUIDRef> uuid(CFUUIDCreate(nullptr));
    EXPECT_FALSE(storage.write(CFSTR("id"), uuid.get()));
    EXPECT_FALSE(storage.write(CFSTR("null"), nullptr));
    EXPECT_FALSE(std::filesystem::exists(storage.path()));
}

TEST_F(PlugInStorageTest, AnUnwritableFolderFailsTheWrite) {
    // A file where the storage folder should be.
    std::filesystem::create_directories(root.path() / "Library" / "Preferences" / "Audio");
    testbundle::Root::writeFile(PlugInStorage::folder(root.path()), "in the way");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(storage.write(CFSTR("a"), CFSTR("v")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot write"), std::string::npos) << log;
}

} // namespace

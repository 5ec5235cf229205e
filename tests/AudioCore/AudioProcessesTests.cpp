/*
 * Tests of the process listing against the TapTest world, which runs a music app, a call app, a
 * browser with a helper, and this test process. They check what each listed process reports, what
 * happens when a value cannot be read, and the lookup from a PID to a process object. Failures are
 * injected through host_->faults() by property, and by object when needed.
 */
#include "TapWorld.h"

#include <AudioProcesses.h>

#include <algorithm>
#include <unistd.h>
#include <unordered_set>

using namespace audiocore;
using namespace devicetest;
using host::Faults;

namespace {

class AudioProcessesTest : public TapTest {
protected:
    // Gives a copy of the entry with object ID id, or nullopt, so that a check can test for
    // presence before it reads fields.
    std::optional<AudioProcess> find(const std::vector<AudioProcess>& list, AudioObjectID id) {
        auto it = std::find_if(list.begin(), list.end(), [&](const AudioProcess& p) { return p.id == id; });
        return it == list.end() ? std::nullopt : std::optional<AudioProcess>(*it);
    }
};

TEST_F(AudioProcessesTest, ListsEveryProcessWithWhatItPlaysAndRecords) {
    const auto list = AudioProcesses::list();
    const auto music = find(list, process(musicID));
    ASSERT_TRUE(music);
    EXPECT_EQ(music->bundleID, musicID);
    EXPECT_EQ(music->pid, *processes().pid(musicID));
    EXPECT_TRUE(music->isPlaying);
    EXPECT_FALSE(music->isRecording);
    EXPECT_TRUE(music->inputDevices.empty());

    const auto call = find(list, process(callID));
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->isPlaying);
    EXPECT_TRUE(call->isRecording);
    EXPECT_EQ(call->inputDevices, std::vector<AudioObjectID>{idOf("builtin-mic")});

    // The browser's sound comes from its helper, a process of its own with a bundle ID of its own.
    const auto helper = find(list, processes().helperProcessObject(browserID, "WebContent"));
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->bundleID, std::string(browserID) + ".WebContent");
    EXPECT_TRUE(helper->isPlaying);

    // A process without a bundle is listed with "", and so is this process itself.
    const AudioObjectID self = processes().selfProcessObject();
    EXPECT_TRUE(find(list, self));
    // Apart from this process, exactly one listed process has no bundle ID.
    EXPECT_EQ(std::count_if(list.begin(), list.end(),
                            [&](const AudioProcess& p) { return p.bundleID.empty() && p.id != self; }),
              1);
    for (const auto& p : list)
        EXPECT_GT(p.pid, 0);
}

TEST_F(AudioProcessesTest, UnreadableValuesFallBack) {
    const AudioObjectID music = process(musicID);
    const AudioObjectID call = process(callID);
    const std::size_t all = AudioProcesses::list().size();

    // The match names both the property and the music process, so only that one PID read fails.
    host::Faults::Match pidOfMusic = match(kAudioProcessPropertyPID);
    pidOfMusic.object = music;
    host_->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError, pidOfMusic);
    auto list = AudioProcesses::list();
    EXPECT_EQ(list.size(), all - 1);
    EXPECT_FALSE(find(list, music)) << "a process whose PID cannot be read is left out";

    // A count of 100 is more than there are processes, so every read of these properties fails.
    // clear() then removes the failures left over so they cannot reach later checks.
    host_->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                             match(kAudioProcessPropertyBundleID), 100);
    host_->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                             match(kAudioProcessPropertyIsRunningOutput), 100);
    host_->faults().failNext(Faults::Call::GetPropertyDataSize, kAudioHardwareUnspecifiedError,
                             match(kAudioProcessPropertyDevices), 100);
    list = AudioProcesses::list();
    host_->faults().clear();
    EXPECT_EQ(list.size(), all);
    for (const auto& p : list) {
        EXPECT_EQ(p.bundleID, "");
        EXPECT_FALSE(p.isPlaying);
        EXPECT_TRUE(p.inputDevices.empty());
    }
    // Nothing failed the recording state, so it still reads true while the other values have
    // fallen back.
    EXPECT_TRUE(find(list, call)->isRecording);

    // A failure of either the size query or the data read of the process list gives an empty list.
    for (auto call : {Faults::Call::GetPropertyDataSize, Faults::Call::GetPropertyData}) {
        host_->faults().failNext(call, kAudioHardwareUnspecifiedError,
                                 match(kAudioHardwarePropertyProcessObjectList));
        EXPECT_TRUE(AudioProcesses::list().empty());
    }
}

TEST_F(AudioProcessesTest, ProcessObjectOfAPid) {
    EXPECT_EQ(AudioProcesses::object(static_cast<int32_t>(::getpid())), processes().selfProcessObject());
    EXPECT_EQ(AudioProcesses::object(*processes().pid(musicID)), process(musicID));
    // PID 0 and a PID that no process has both give nullopt, and so does a failed translation.
    EXPECT_EQ(AudioProcesses::object(0), std::nullopt);
    EXPECT_EQ(AudioProcesses::object(999999), std::nullopt);
    host_->faults().failNext(Faults::Call::GetPropertyData, kAudioHardwareUnspecifiedError,
                             match(kAudioHardwarePropertyTranslatePIDToProcessObject));
    EXPECT_EQ(AudioProcesses::object(static_cast<int32_t>(::getpid())), std::nullopt);
}

// Each variant changes one field of base, including adding a second input device. All six must
// differ from base in equality and hash, which leaves 7 entries in the set.
TEST(AudioProcessValues, EqualityAndHashingCoverAllFields) {
    const AudioProcess base{5, 100, "com.test.Music", true, false, {7}};
    std::vector<AudioProcess> variants(6, base);
    variants[0].id = 6;
    variants[1].pid = 101;
    variants[2].bundleID = "com.test.Radio";
    variants[3].isPlaying = false;
    variants[4].isRecording = true;
    variants[5].inputDevices = {7, 8};
    std::unordered_set<AudioProcess> set{base};
    for (const auto& v : variants) {
        EXPECT_NE(v, base);
        EXPECT_NE(std::hash<AudioProcess>{}(v), std::hash<AudioProcess>{}(base));
        set.insert(v);
    }
    EXPECT_EQ(set.size(), 7u);
    EXPECT_TRUE(set.contains(AudioProcess{base}));
}

} // namespace

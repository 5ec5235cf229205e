// The smaller edits the views make through the model: each reaches the engine at once, does the
// model's bookkeeping and asks for exactly the saves it should.
#include "ModelFixture.h"

#include <functional>

using namespace modeltest;
using router::RouterModel;

namespace {

// Each test starts from a restored patch. It holds a tone and a device source, two device outputs,
// cables from the tone to both outputs, and an app list on the speakers. Saves are counted from
// the moment SetUp finishes.
class EditsTest : public ModelTest {
protected:
    // A tone and the microphone, the speakers and the interface, the tone connected to both outputs.
    void SetUp() override {
        // The base SetUp must run first, because the model, ready() and the world they use come
        // from it.
        ModelTest::SetUp();
        // The cables [0,0] and [0,1] are stored positions: source 0 (the tone) to output 0 (the
        // speakers) and to output 1 (the headset).
        ready(std::string(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false},
              {"kind":"device","deviceUID":")") +
              interfaceUID + R"(","name":"I","gainDB":0,"muted":false}],
              "outputs":[{"kind":"device","deviceUID":")" +
              speakersUID + R"(","name":"S","gainDB":0,"muted":false},
              {"kind":"device","deviceUID":")" +
              headsetUID + R"(","name":"H","gainDB":0,"muted":false}],
              "cables":[[0,0],[0,1]]})");
        // The ids are read back by stored position, since the published snapshot lists sources and
        // outputs in the order the patch stored them.
        tone = model->snapshot().sources.at(0).id;
        device = model->snapshot().sources.at(1).id;
        speakers = model->snapshot().outputs.at(0).id;
        headset = model->snapshot().outputs.at(1).id;
        // Gives the speakers an app list so that removing them later has a bookkeeping entry to
        // clear.
        model->setOutputApps({{speakers, {"com.example.Music"}}});
        // The baseline is taken after the app list is set, so whatever SetUp asked for is not
        // counted against the edits.
        written = saves();
    }

    // What the engine reports now, before the event loop has run.
    audiocore::MixSnapshot now() { return model->engine().snapshot(); }
    // This is a linear search by id that returns null when the id is absent. The pointer points
    // into s, so it may only be used while that snapshot still exists.
    static const audiocore::MixSourceStatus* find(const audiocore::MixSnapshot& s, const Uuid& id) {
        for (const auto& source : s.sources)
            if (source.id == id)
                return &source;
        return nullptr;
    }
    // Works the same way as find, but over the outputs of the snapshot.
    static const audiocore::MixOutputStatus* findOutput(const audiocore::MixSnapshot& s, const Uuid& id) {
        for (const auto& output : s.outputs)
            if (output.id == id)
                return &output;
        return nullptr;
    }
    // The saves since the last call.
    std::size_t newSaves() {
        const std::size_t total = saves();
        // std::exchange stores the new total and returns the old one, so the difference is the
        // saves since the last call. For example, with written at 4 and a total of 5, it returns 1
        // and written becomes 5.
        return total - std::exchange(written, total);
    }

    Uuid tone, device, speakers, headset;
    std::size_t written = 0;
};

// Every edit runs on the same model in list order, so each one sees the state the earlier ones
// left. For example, "connect by toggle" puts back the cable that "disconnect" took away, and the
// source counts of 3 and then 4 come from the tone and the app source being added one after the
// other.
TEST_F(EditsTest, EachEditReachesTheEngineAtOnceAndAsksForOneSave) {
    // name labels the failure trace, make performs the edit through the model, and done checks the
    // engine's own report.
    struct Edit {
        const char* name;
        std::function<void()> make;
        std::function<bool(const audiocore::MixSnapshot&)> done;
    };
    const std::vector<Edit> edits = {
        {"mute a source", [&] { model->setSourceMuted(tone, true); },
         [&](const auto& s) { return find(s, tone)->muted; }},
        {"source gain", [&] { model->setSourceGain(tone, -6); },
         [&](const auto& s) { return find(s, tone)->gainDB == -6; }},
        {"source channels",
         [&] {
             // Picks channels 2 and 3 of the device source, in that order.
             model->setSourceChannels(device, {2, 3});
         },
         [&](const auto& s) {
             return find(s, device)->channels == std::vector<int>{2, 3};
         }},
        {"mute an output", [&] { model->setOutputMuted(speakers, true); },
         [&](const auto& s) { return findOutput(s, speakers)->muted; }},
        {"output gain", [&] { model->setOutputGain(speakers, 3); },
         [&](const auto& s) { return findOutput(s, speakers)->gainDB == 3; }},
        {"output channels",
         [&] {
             model->setOutputChannels(headset, {0, 1});
         },
         [&](const auto& s) {
             // The vector comparison checks both the order and the values of the channels the
             // engine took.
             return findOutput(s, headset)->channels == std::vector<int>{0, 1};
         }},
        {"disconnect", [&] { model->disconnect(tone, speakers); },
         [&](const auto& s) { return !findOutput(s, speakers)->sources.count(tone); }},
        {"connect by toggle", [&] { model->setConnected(tone, speakers, true); },
         [&](const auto& s) { return findOutput(s, speakers)->sources.count(tone) == 1; }},
        {"disconnect by toggle", [&] { model->setConnected(tone, headset, false); },
         [&](const auto& s) { return !findOutput(s, headset)->sources.count(tone); }},
        {"add a tone", [&] { model->addTone(); }, [&](const auto& s) { return s.sources.size() == 3; }},
        {"add an app source", [&] { model->addAppSource("com.example.Music", "Music"); },
         [&](const auto& s) {
             // The count of 4 holds only because "add a tone" earlier in the list had already
             // raised it to 3.
             return s.sources.size() == 4 && s.sources.back().bundleID == "com.example.Music";
         }},
        {"add a recorder", [&] { model->addRecorder(); },
         [&](const auto& s) { return s.outputs.size() == 3 && s.outputs.back().name == "Recorder"; }},
    };
    // Each edit is checked against the engine right away, without the event loop running, and must
    // add exactly one save.
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.make();
        EXPECT_TRUE(edit.done(now())) << "the engine has the edit before the event loop runs";
        // newSaves moves the baseline, so each edit's count stands alone and a stray save is
        // charged to the edit that caused it.
        EXPECT_EQ(newSaves(), 1u);
    }
}

// Ten calls are made, five steps for each of two gains, and each asks for a save of its own with
// no merging. The last step leaves the tone at -5 dB.
TEST_F(EditsTest, EveryStepOfAGainDragAsksForItsOwnSave) {
    for (int step = 1; step <= 5; ++step) {
        model->setSourceGain(tone, -step);
        model->setOutputGain(headset, -step);
    }
    EXPECT_EQ(newSaves(), 10u);
    EXPECT_EQ(find(now(), tone)->gainDB, -5);
}

TEST_F(EditsTest, RemovingFreesTheColourOrTheAppListBeforeTheSave) {
    // The tone must already have a colour at the start, or the count of 0 after the removal would
    // prove nothing.
    ASSERT_EQ(model->sourceColors().count(tone), 1u);
    // The save asked for writes the model's state as it is when it runs: the entries must be gone by
    // the time the call returns.
    preferences->onWrite = [&] {
        EXPECT_EQ(model->sourceColors().count(tone), 0u);
        EXPECT_EQ(model->outputApps().count(speakers), 0u);
    };
    // Removing the source drops it from the engine and its colour from the model in the same call.
    model->removeSource(tone);
    EXPECT_EQ(find(now(), tone), nullptr);
    EXPECT_EQ(model->sourceColors().count(tone), 0u);
    // Removing the output also drops its app list from the model.
    model->removeOutput(speakers);
    EXPECT_EQ(findOutput(now(), speakers), nullptr);
    EXPECT_EQ(model->outputApps().count(speakers), 0u);
    // One save for each removal, two in all.
    EXPECT_EQ(newSaves(), 2u);
    // What remains stored is the device source and the headset output.
    const auto stored = storedPatch();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->sources.size(), 1u);
    EXPECT_EQ(stored->outputs.size(), 1u);
}

TEST_F(EditsTest, PausingAndResumingARecordingSaveNothing) {
    // The recording folder is set before the model is rebuilt, and the old model is dropped before
    // ready() makes a new one.
    preferences->setRecordingFolder((std::filesystem::path(folder.path().toStdString()) / "Takes").string());
    model = nullptr;
    ready(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
              "outputs":[{"kind":"recorder","name":"R","gainDB":0,"muted":false}],"cables":[[0,0]]})");
    // The baseline is taken after ready(), so only the recording calls below are counted.
    written = saves();
    const Uuid recorder = model->snapshot().outputs.at(0).id;
    // Record, pause, resume and stop act on the engine at once, as the two state checks show, but
    // none of them changes the patch.
    model->record(recorder);
    model->pauseRecording(recorder);
    EXPECT_EQ(findOutput(now(), recorder)->recording, audiocore::RecorderState::paused);
    model->resumeRecording(recorder);
    EXPECT_EQ(findOutput(now(), recorder)->recording, audiocore::RecorderState::recording);
    model->stopRecording(recorder);
    // None of the four recording calls asked for a save.
    EXPECT_EQ(newSaves(), 0u);
}

} // namespace

// The cards are brought up to date 30 times a second: a publication that changes nothing lays out and
// paints nothing, and one in which only the levels move repaints the meters alone.
#include "CardFixture.h"

#include <Controls/LevelMeter.h>

#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace router::test {
namespace {

// Adds nothing to UserDevicesTest; these tests get their own suite name.
class CardRefreshTest : public UserDevicesTest {};

TEST_F(CardRefreshTest, APublicationThatChangesNothingLaysOutAndPaintsNothing) {
    // The driver's devices must be written before ready() makes the model.
    writeDevices();
    // The video call records from the Podcast device, as world() arranges, so that output's card
    // has a recording app.
    h->processes().setRecording(callID, true);
    ready(R"({"sources":[{"kind":"tone","name":"Tone","gainDB":-3,"muted":false},
                         {"kind":"device","deviceUID":"AppleUSBAudioEngine:Tolvi:Studio 8:2200000:1,2","name":"Studio","gainDB":0,"muted":true,"channels":[2,3]},
                         {"kind":"app","bundleID":"com.example.Recorder","name":"Recorder","muteOriginal":false,"gainDB":0,"muted":false}],
              "outputs":[)" +
          outputOn(podcastUID(), "Podcast", R"(["com.example.VideoCall","com.example.Music"])") +
          R"(,{"kind":"recorder","name":"Recorder","gainDB":0,"muted":false}],
              "cables":[[0,0],[1,0],[0,1],[2,1]]})");
    model->refreshApps();
    // The recorder output starts recording, so its card shows a running recording.
    model->record(model->snapshot().outputs[1].id);
    for (std::size_t i = 0; i < 3; ++i)
        sourceCard(i);
    outputCard(0);
    outputCard(1);
    // One tick brings every card up to date before anything is counted.
    tick();
    // Three source cards and two output cards.
    ASSERT_EQ(window.findChildren<PatchCard*>().size(), 5);

    // The same reports again, with the levels they had.
    const audiocore::MixSnapshot shown = model->snapshot();
    // Each call resends the same copied reports, so the peaks are all that can differ between
    // calls.
    const auto publish = [&](float level) {
        for (SourceCard* card : window.findChildren<SourceCard*>()) {
            for (auto source : shown.sources)
                if (source.id == card->sourceId()) {
                    // A negative level would keep the stored peaks.
                    if (level >= 0 && source.connected) // a waiting source hears nothing
                        source.peak = {level, level};
                    card->refresh(source, colorOf(source.id));
                }
        }
        for (OutputCard* card : window.findChildren<OutputCard*>())
            for (auto output : shown.outputs)
                if (output.id == card->outputId()) {
                    if (level >= 0)
                        output.peak = {level, level};
                    card->refresh(output);
                }
        settle();
    };
    // This first call sets the 0.5 levels, so the two counted calls below repeat it exactly.
    publish(0.5f);
    {
        // The counter records layouts and paints by class name only while it exists, so each block
        // counts only its own publications.
        WidgetWork counter(window);
        publish(0.5f);
        publish(0.5f);
        EXPECT_TRUE(counter.layouts.empty()) << ::testing::PrintToString(counter.layouts);
        EXPECT_TRUE(counter.paints.empty()) << ::testing::PrintToString(counter.paints);
    }
    {
        WidgetWork counter(window);
        // Only the levels change, from 0.5 to 0.25.
        publish(0.25f);
        EXPECT_TRUE(counter.layouts.empty()) << ::testing::PrintToString(counter.layouts);
        EXPECT_EQ(counter.paints, (std::map<std::string, int>{{"router::LevelMeter", 3}}))
            << "the meters of the tone and the two outputs; the muted source's stays empty";
    }
}

} // namespace
} // namespace router::test

// The recorder's controls against the routing model: the running time, the buttons of each state, the
// folder line and its chooser, and showing the last file.
#include "CardFixture.h"

#include <Cards/RecorderControls.h>
#include <Controls/Button.h>
#include <Look/TabularLabel.h>
#include <Look/TextLabel.h>

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace router::test {
namespace {

// The cases pin the clock's edges: fractions of a second are dropped (59.9 shows 0:00:59), hours
// keep counting past 99 (360000 s shows 100:00:00), and negative, NaN and infinite times all show
// zero.
TEST(RecorderClock, ShowsWholeSecondsAsHoursMinutesAndSeconds) {
    const std::pair<double, const char*> cases[] = {
        {0, "0:00:00"},
        {59.9, "0:00:59"},
        {307, "0:05:07"},
        {3725, "1:02:05"},
        {360000, "100:00:00"},
        {-3, "0:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00:00"},
        {std::numeric_limits<double>::infinity(), "0:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RecorderControls::clock(seconds).toStdString(), text) << seconds;
}

// The home folder is passed in rather than read from the system, so these cases hold on any
// machine. Only a whole-folder match becomes "~": "/home/ann2/Music" only shares its first
// characters with "/home/ann" and stays as written. A trailing slash still gives "~", and "/home",
// which holds the home folder, is left alone.
TEST(RecorderFolder, WritesTheHomeFolderAsTilde) {
    const struct {
        const char* folder;
        const char* text;
    } cases[] = {
        {"/home/ann/Music/TOLVI Router", "~/Music/TOLVI Router"},
        {"/home/ann", "~"},
        {"/home/ann/", "~"},
        {"/home/ann2/Music", "/home/ann2/Music"}, // another folder whose name begins the same
        {"/Volumes/Takes", "/Volumes/Takes"},
        {"/home", "/home"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecorderControls::folderText(c.folder, "/home/ann").toStdString(), c.text) << c.folder;
}

class RecorderControlsTest : public CardTest {
protected:
    // The base fixture's setup runs first. The recording folder is then set to "Takes" inside the
    // fixture's folder, and the chooser test expects that path as the folder the chooser starts
    // in.
    void SetUp() override {
        CardTest::SetUp();
        preferences->setRecordingFolder(
            (std::filesystem::path(folder.path().toStdString()) / "Takes").string());
    }

    // What the controls show, as a person reads them.
    std::vector<std::string> shown() const {
        // Only visible buttons are listed, always in this fixed order, with " (off)" added to
        // disabled ones. The expected vectors in the tests depend on both the order and the names
        // used here, not on the buttons' own texts.
        std::vector<std::string> out;
        const auto add = [&](Button* b, const char* name) {
            if (b->isVisible())
                out.push_back(std::string(name) + (b->isEnabled() ? "" : " (off)"));
        };
        add(controls->recordButton(), "Record");
        add(controls->pauseButton(), "pause");
        add(controls->resumeButton(), "Resume");
        add(controls->stopButton(), "stop");
        add(controls->changeButton(), "Change…");
        add(controls->showFileButton(), "Show file");
        return out;
    }

    // Each test sets this before it calls shown(), which dereferences it.
    RecorderControls* controls = nullptr;
};

TEST_F(RecorderControlsTest, EachStateHasItsButtonsAndClock) {
    ready(R"({"sources":[{"kind":"tone","name":"T","gainDB":0,"muted":false}],
              "outputs":[{"kind":"recorder","name":"Recorder","gainDB":0,"muted":false}],"cables":[]})");
    OutputCard& card = outputCard(0);
    controls = card.recorderControls();
    ASSERT_TRUE(controls);
    const Uuid recorder = card.outputId();
    const QPalette& palette = window.palette();

    // No inputs: nothing to record until a cable arrives.
    EXPECT_EQ(shown(), (std::vector<std::string>{"Record (off)", "Change…"}));
    EXPECT_EQ(controls->clockLabel()->text(), "0:00:00");
    EXPECT_EQ(controls->clockLabel()->font().pixelSize(), 15);
    // Connecting the tone to the recorder is what enables Record. tick() lets the controls take up
    // the model's new snapshot before they are read.
    model->connect(model->snapshot().sources[0].id, recorder);
    tick();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Record", "Change…"}));

    click(controls->recordButton());
    // Polls with tick() until more than 0.1 s has been recorded, so the state being checked is a
    // running recording and not the moment just after the click.
    ASSERT_TRUE(waitFor([&] {
        tick();
        return card.output().recordedSeconds > 0.1;
    }));
    EXPECT_EQ(shown(), (std::vector<std::string>{"pause", "stop", "Change… (off)"}));
    EXPECT_EQ(controls->clockLabel()->color(), Theme::red(palette));
    EXPECT_EQ(controls->pauseButton()->accessibleName(), "Pause");
    EXPECT_EQ(controls->stopButton()->accessibleName(), "Stop");

    click(controls->pauseButton());
    tick();
    EXPECT_EQ(card.output().recording, audiocore::RecorderState::paused);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Resume", "stop", "Change… (off)"}));
    EXPECT_EQ(controls->clockLabel()->color(), Theme::secondaryLabel(palette));
    const double pausedAt = card.output().recordedSeconds;
    // The mixer goes on mixing into the paused recorder: a level in three reports in a row, each of
    // what was mixed since the one before.
    for (int report = 0; report < 3; ++report)
        ASSERT_TRUE(waitFor([&] {
            tick();
            return card.output().peak[0] > 0;
        }));
    EXPECT_EQ(card.output().recordedSeconds, pausedAt) << "a paused recording's time stands still";

    click(controls->resumeButton());
    tick();
    EXPECT_EQ(shown(), (std::vector<std::string>{"pause", "stop", "Change… (off)"}));

    click(controls->stopButton());
    tick();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Record", "Change…", "Show file"}));
    // After stopping, the clock keeps the final length of the recording instead of going back to
    // 0:00:00.
    EXPECT_EQ(controls->clockLabel()->text(), RecorderControls::clock(card.output().recordedSeconds))
        << "the time of the last recording stays";
    EXPECT_EQ(controls->clockLabel()->color(), Theme::secondaryLabel(palette));

    click(controls->showFileButton());
    // One click reveals exactly one path. It is the model's last recording for this recorder, and
    // the file exists on disk.
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], model->lastRecording().at(recorder));
    EXPECT_TRUE(std::filesystem::exists(revealed[0]));

    // A new recording hides the earlier file, in every state, until it is finished itself.
    click(controls->recordButton());
    tick();
    EXPECT_EQ(shown(), (std::vector<std::string>{"pause", "stop", "Change… (off)"}));
    click(controls->pauseButton());
    tick();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Resume", "stop", "Change… (off)"}));
    click(controls->stopButton());
    tick();
    // The second recording is written to a new file and does not overwrite the first.
    EXPECT_NE(model->lastRecording().at(recorder), revealed[0]);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Record", "Change…", "Show file"}));
    // The only save comes from connect() earlier in the test.
    EXPECT_EQ(saves(), 1u) << "only the cable; recording saves nothing";
}

TEST_F(RecorderControlsTest, ChangeAsksTheModelsChooserAndTheFolderIsShortenedInTheMiddle) {
    ready(
        R"({"sources":[],"outputs":[{"kind":"recorder","name":"Recorder","gainDB":0,"muted":false}],"cables":[]})");
    controls = outputCard(0).recorderControls();
    std::vector<FolderRequest> asked;
    const std::filesystem::path chosen = std::filesystem::path(QDir::homePath().toStdString()) / "Music" /
                                         "Recordings of the weekly show with all our guests" / "Takes";
    // The chooser records each request and returns the long folder under home. Both `asked` and
    // `chosen` outlive the clicks that use them.
    model->setFolderChooser([&](const FolderRequest& request) {
        asked.push_back(request);
        return std::optional(chosen);
    });
    click(controls->changeButton());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].prompt, "Choose");
    EXPECT_EQ(asked[0].startIn, std::filesystem::path(folder.path().toStdString()) / "Takes");
    tick();
    TextLabel* label = controls->folderLabel();
    // The full text starts with "~" because the chosen folder lies under QDir::homePath().
    EXPECT_EQ(label->text().toStdString(), "~/Music/Recordings of the weekly show with all our guests/Takes");
    const QString drawn = label->shownText();
    EXPECT_TRUE(drawn.startsWith("~/Mu")) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith("/Takes")) << drawn.toStdString();
    // The drawn text keeps its start and its last folder and puts an ellipsis (U+2026) in the
    // middle, so it fits within the label's width.
    EXPECT_TRUE(drawn.contains(QChar(0x2026))) << "cut in the middle: " << drawn.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(drawn), label->width());

    // A chooser that is cancelled changes nothing.
    model->setFolderChooser([](const FolderRequest&) { return std::optional<std::filesystem::path>(); });
    click(controls->changeButton());
    tick();
    EXPECT_EQ(model->folder(), chosen);
}

} // namespace
} // namespace router::test

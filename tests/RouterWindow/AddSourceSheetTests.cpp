// The add-input sheet: what each section offers and hides, adding several inputs in one visit, and
// entries that follow the model while the sheet is open.
#include "SheetFixture.h"

#include <Look/TextLabel.h>
#include <Sheets/AddSourceSheet.h>
#include <Sheets/ChoiceRow.h>

#include <QScrollArea>

using namespace sheettest;
using router::AddSourceSheet;
using router::ChoiceRow;
using Section = AddSourceSheet::Section;
using audiocore::MixSourceKind;

namespace {

// Sheet fixture whose world reports the macOS version held in `os`, so a subclass can change what
// the apps section offers.
class AddSheetTest : public SheetTest {
protected:
    host::World world() override {
        host::World w = SheetTest::world();
        w.osVersion = os;
        return w;
    }
    // The sheet over the window, as the "Add input" button opens it.
    AddSourceSheet& open() {
        showWindow();
        model->refreshApps();
        requests().setAddingSource(true);
        EXPECT_NE(sheets().addSourceSheet(), nullptr);
        return *sheets().addSourceSheet();
    }
    AddSourceSheet& sheet() const { return *sheets().addSourceSheet(); }
    // Titles of a section's rows, in order.
    std::vector<QString> titles(Section section) const {
        std::vector<QString> out;
        for (const ChoiceRow* row : sheet().rows(section))
            out.push_back(row->choice().title);
        return out;
    }
    // Finds a row by exact title. When none matches it records a test failure and returns null,
    // which the callers check before using the row.
    ChoiceRow* row(Section section, const QString& title) const {
        for (ChoiceRow* r : sheet().rows(section))
            if (r->choice().title == title)
                return r;
        ADD_FAILURE() << "no row " << title.toStdString();
        return nullptr;
    }
    // Scrolls the row into view, as a person does, and presses its "Add".
    static void add(ChoiceRow* row) {
        ASSERT_NE(row, nullptr);
        for (QWidget* up = row->parentWidget(); up; up = up->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(up))
                scroll->ensureWidgetVisible(row);
        router::test::settle();
        click(*row->addButton());
    }
    // The model's next snapshot, and what the sheet makes of it.
    void publish() {
        modelTick();
        router::test::settle();
    }
    // The apps the model offers, in its order, after the system row when that is offered.
    std::vector<QString> appTitles(bool withSystem) const {
        std::vector<QString> out;
        if (withSystem)
            out.push_back("Everything your Mac plays");
        for (const auto& app : model->addableApps())
            out.push_back(QString::fromStdString(app.name));
        return out;
    }
    // Counts the snapshot's sources of one kind, for example 2 for the tone after it has been
    // pressed twice.
    std::size_t sources(MixSourceKind kind) const {
        const auto& all = model->snapshot().sources;
        return std::count_if(all.begin(), all.end(), [&](const auto& s) { return s.kind == kind; });
    }

    // Set in OlderMacTest's constructor to an earlier version; world() reads this value.
    NSOperatingSystemVersion os{14, 2, 0}; // the first version that captures apps
};

TEST_F(AddSheetTest, EachSectionOffersWhatIsNotAddedYet) {
    ready();
    AddSourceSheet& shown = open();
    // The sheet opens at its fixed width and height.
    EXPECT_EQ(shown.size(), QSize(AddSourceSheet::kWidth, AddSourceSheet::kHeight));

    std::vector<QString> inputs;
    for (const auto& device : model->addableInputs())
        inputs.push_back(QString::fromStdString(device.name));
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(titles(Section::inputs), inputs);
    EXPECT_EQ(shown.note(Section::inputs), "");
    const ChoiceRow* mic = row(Section::inputs, "MacBook Pro Microphone");
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->choice().subtitle, QString::fromStdString(input(micUID).summary()));
    EXPECT_EQ(mic->choice().kind, MixSourceKind::device);
    EXPECT_FALSE(mic->choice().highlighted);

    // Everything the Mac plays first, then the running apps (the menu-bar utility is not one).
    EXPECT_EQ(titles(Section::apps), appTitles(true));
    // Four rows: the system row and the three apps the model offers.
    EXPECT_EQ(titles(Section::apps).size(), 4u);
    const ChoiceRow* system = row(Section::apps, "Everything your Mac plays");
    EXPECT_EQ(system->choice().subtitle, "All apps together, except TOLVI Router");
    EXPECT_EQ(system->choice().kind, MixSourceKind::system);
    const ChoiceRow* music = row(Section::apps, "Music");
    EXPECT_EQ(music->choice().kind, MixSourceKind::app);
    EXPECT_EQ(music->choice().bundleID, std::string(musicID));
    EXPECT_EQ(music->choice().subtitle, "Open, not playing");

    EXPECT_EQ(titles(Section::other), std::vector<QString>{"Test tone"});
    EXPECT_EQ(row(Section::other, "Test tone")->choice().subtitle, "A steady beep, to check a route");
}

TEST_F(AddSheetTest, SeveralInputsAreAddedInOneVisitAndEachLeavesItsSection) {
    ready();
    open();
    // Drops the preference writes made while getting ready.
    preferences->writes.clear();

    // A double click adds the microphone once: its button rests until the next snapshot.
    ChoiceRow* mic = row(Section::inputs, "MacBook Pro Microphone");
    add(mic);
    add(mic);
    // After the two presses the microphone's button stays disabled, so the second press adds
    // nothing more.
    EXPECT_FALSE(mic->addButton()->isEnabled());
    add(row(Section::apps, "Everything your Mac plays"));
    add(row(Section::apps, "Music"));
    add(row(Section::other, "Test tone"));
    // The tone is pressed twice. Its row stays offered, and each press adds another tone source.
    add(row(Section::other, "Test tone"));
    publish();

    EXPECT_EQ(sources(MixSourceKind::device), 1u);
    EXPECT_EQ(sources(MixSourceKind::system), 1u);
    EXPECT_EQ(sources(MixSourceKind::app), 1u);
    EXPECT_EQ(sources(MixSourceKind::tone), 2u) << "each press makes one more tone";
    const auto& all = model->snapshot().sources;
    const auto tone =
        std::find_if(all.begin(), all.end(), [](const auto& s) { return s.kind == MixSourceKind::tone; });
    ASSERT_NE(tone, all.end());
    EXPECT_EQ(tone->name, "Test tone 440 Hz");

    const auto inputs = titles(Section::inputs);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), "MacBook Pro Microphone"), 0);
    EXPECT_EQ(titles(Section::apps), appTitles(false));
    // Two of the four rows are left once the system row and Music have been added.
    EXPECT_EQ(titles(Section::apps).size(), 2u) << "neither the system nor Music";
    EXPECT_EQ(titles(Section::other), std::vector<QString>{"Test tone"}) << "the tone stays";
    EXPECT_NE(sheets().addSourceSheet(), nullptr) << "the sheet stays open";
    EXPECT_GT(saves(), 0u) << "the additions are saved";

    // Return answers "Done": the adding request ends and no sheet is presented.
    press(sheet(), Qt::Key_Return); // "Done"
    EXPECT_FALSE(requests().addingSource());
    EXPECT_EQ(presented(), nullptr);
}

// The rows are read once, before any press, so `second` is the second input's button even after
// the first input leaves its section.
TEST_F(AddSheetTest, AddingWithTheKeyboardLeavesTheFocusOnTheNextRowsAdd) {
    ready();
    open();
    const std::vector<ChoiceRow*> inputs = sheet().rows(Section::inputs);
    ASSERT_GE(inputs.size(), 2u);
    QWidget* first = inputs[0]->addButton();
    QWidget* second = inputs[1]->addButton();
    // Tabs at most 20 times to reach the first row's "Add", so a focus chain that never reaches it
    // fails the assert rather than looping.
    for (int i = 0; i < 20 && QApplication::focusWidget() != first; ++i)
        press(sheet(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), first);

    press(sheet(), Qt::Key_Space);
    EXPECT_FALSE(first->isEnabled()) << "added: it rests until the next snapshot";
    EXPECT_EQ(QApplication::focusWidget(), second) << "on to the next row, not to \"Done\"";
    publish(); // the added input leaves its section
    EXPECT_EQ(QApplication::focusWidget(), second);
    press(sheet(), Qt::Key_Space);
    publish();
    EXPECT_EQ(sources(MixSourceKind::device), 2u) << "two inputs added without leaving the keyboard";
}

TEST_F(AddSheetTest, AnInputThatFailsToOpenStaysOfferedAndTheBannerSaysWhy) {
    ready();
    open();
    // The next unit initialization fails, so adding the microphone fails inside the model.
    h->faults().failNext(host::Faults::Call::UnitInitialize, 'fail');
    add(row(Section::inputs, "MacBook Pro Microphone"));
    publish();
    ASSERT_TRUE(model->message());
    // rfind at position 0 returns 0 only when the message starts with this text.
    EXPECT_EQ(model->message()->rfind("Could not add MacBook Pro Microphone", 0), 0u) << *model->message();
    const ChoiceRow* mic = row(Section::inputs, "MacBook Pro Microphone");
    ASSERT_NE(mic, nullptr);
    EXPECT_TRUE(mic->addButton()->isEnabled()) << "ready for another try";
}

TEST_F(AddSheetTest, AnInputInUseIsNotOfferedMutedOrNotAndWithAllInUseTheSectionSaysSo) {
    ready();
    // A muted source still counts as in use, so the microphone must not come back into the inputs
    // section.
    const auto micSource = model->addInput(input(micUID));
    ASSERT_TRUE(micSource);
    model->engine().setMuted(*micSource, true);
    open();
    publish();
    const auto inputs = titles(Section::inputs);
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), "MacBook Pro Microphone"), 0);

    // Adds every input the model still offers, which leaves the section empty with its note.
    for (const auto& device : model->addableInputs())
        model->addInput(device);
    publish();
    EXPECT_TRUE(sheet().rows(Section::inputs).empty());
    EXPECT_EQ(sheet().note(Section::inputs), "All inputs are already added.");

    // Removing a source offers its device again.
    model->engine().removeSource(*micSource);
    publish();
    EXPECT_EQ(titles(Section::inputs), std::vector<QString>{"MacBook Pro Microphone"});
    EXPECT_EQ(sheet().note(Section::inputs), "");
}

TEST_F(AddSheetTest, AppsThatStartQuitOrBeginPlayingWhileTheSheetIsOpenFollow) {
    ready();
    open();
    ChoiceRow* call = row(Section::apps, "Video Call");
    auto& processes = h->processes();

    ASSERT_TRUE(processes.startApp("com.example.Recorder"));
    ASSERT_TRUE(processes.quitApp(browserID));
    ASSERT_TRUE(processes.setPlaying(musicID, true));
    // Quit, start and playing changes reach the sheet only through the model's app refresh.
    model->refreshApps(); // what the tick does about once a second
    router::test::settle();

    const auto apps = titles(Section::apps);
    EXPECT_EQ(apps, appTitles(true));
    ASSERT_EQ(apps.size(), 4u);
    // Index 0 is the system row, so a playing app comes right after it.
    EXPECT_EQ(apps[1], "Music") << "a playing app comes first";
    EXPECT_EQ(std::count(apps.begin(), apps.end(), "Recorder"), 1) << "started";
    EXPECT_EQ(std::count(apps.begin(), apps.end(), "Browser"), 0) << "quit";
    const ChoiceRow* music = row(Section::apps, "Music");
    EXPECT_EQ(music->choice().subtitle, "Playing now");
    EXPECT_TRUE(music->choice().highlighted);
    EXPECT_EQ(music->subtitleLabel()->color(), router::Theme::green(sheet().palette()));
    // The row kept from before the refresh is the same widget pointer, not a new row with the same
    // title.
    EXPECT_EQ(row(Section::apps, "Video Call"), call) << "a row that stays is the same widget";

    // The system row goes once everything the Mac plays is an input, and comes back with its removal.
    model->addSystemAudio();
    publish();
    EXPECT_EQ(titles(Section::apps).front(), "Music");
    // Treats the first source in the snapshot as the system input just added.
    model->engine().removeSource(model->snapshot().sources.at(0).id);
    publish();
    EXPECT_EQ(titles(Section::apps).front(), "Everything your Mac plays");
}

class OlderMacTest : public AddSheetTest {
protected:
    // Set here, before the fixture builds its world, so world() reports 14.1.
    OlderMacTest() { os = {14, 1, 0}; }
};

TEST_F(OlderMacTest, BeforeMacOS14Point2TheAppsSectionOnlySaysWhatItNeeds) {
    ready();
    ASSERT_TRUE(h->processes().setPlaying(musicID, true));
    open();
    EXPECT_TRUE(sheet().rows(Section::apps).empty());
    EXPECT_EQ(sheet().note(Section::apps), "Adding apps needs macOS 14.2 or later.");
    EXPECT_FALSE(titles(Section::inputs).empty());
    EXPECT_EQ(titles(Section::other), std::vector<QString>{"Test tone"});
}

} // namespace

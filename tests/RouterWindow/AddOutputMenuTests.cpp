// The "Add output" menu as a click on its button opens it: its three groups and when each shows, the
// items it offers, what choosing them does, and an open menu living through ticks and a device that
// goes away while it is open.
#include "ViewFixture.h"

#include <AddOutputMenu.h>
#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <Sheets/SheetRequests.h>

#include "VirtualDevices.h"

using namespace viewtest;

namespace {

// Status that the faults injected below make the failing call return.
constexpr OSStatus failure = 'fail';

// Adds menu helpers to a fixture that has a view and a model. Because the base is a template
// parameter, its members must be reached through this->.
template <class Fixture>
class MenuTestOf : public Fixture {
protected:
    // Opens the menu through the add-output button and runs `inside` while the menu is open.
    void withMenu(const std::function<void(QMenu&)>& inside) {
        ViewTest::withMenu(this->view->addOutputButton(), inside);
    }
    // Lines as the expected lists below write them. Group titles are in brackets, items are
    // indented four spaces, and separators are "---".
    std::vector<std::string> menuLines() {
        std::vector<std::string> result;
        withMenu([&](QMenu& menu) { result = router::test::menuLines(menu); });
        return result;
    }
    // Chooses the item titled `title` with a click on it.
    void choose(const std::string& title) {
        withMenu([&](QMenu& menu) {
            for (QAction* action : menu.actions())
                if (action->text().toStdString() == title) {
                    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
                    return;
                }
            // Reached only when no item has the exact title, because a match returns at once after
            // its click.
            ADD_FAILURE() << "no item " << title;
        });
    }
    // The model's app names in its order, indented as the menu's items are, so the expected menu
    // follows the apps the model reports now.
    std::vector<std::string> appItems() const {
        std::vector<std::string> items;
        for (const auto& app : this->model->apps())
            items.push_back("    " + app.name);
        return items;
    }
};

using AddOutputMenuTest = MenuTestOf<ViewTest>;

TEST_F(AddOutputMenuTest, OffersAppsVirtualDevicesAndDevicesThatFeedNoOutputYet) {
    show();
    // The speakers now feed an output, so the device group must leave them out.
    model->addOutput(output(modeltest::speakersUID));
    tick();
    std::vector<std::string> expected{"[Send into an app]"};
    const auto apps = appItems();
    ASSERT_FALSE(apps.empty());
    expected.insert(expected.end(), apps.begin(), apps.end());
    for (const char* line : {"---", "[Virtual devices (other apps record them as a microphone)]",
                             "    TOLVI Audio Bridge", "    New virtual device…", "---", "[Play on a device]",
                             "    USB Headset", "    Studio 8 Interface", "---", "Recorder — save to a file"})
        expected.push_back(line);
    EXPECT_EQ(menuLines(), expected) << "the speakers feed an output already";
}

// Choosing a device adds an output for its UID. Choosing an app adds a second output whose app
// list holds just that app's bundle ID, and no message is left.
TEST_F(AddOutputMenuTest, ChoosingAnItemAddsThatOutputOrSendsIntoTheApp) {
    show();
    choose("    USB Headset");
    tick();
    ASSERT_EQ(snapshot().outputs.size(), 1u);
    EXPECT_EQ(snapshot().outputs[0].deviceUID, modeltest::headsetUID);

    const auto app = model->apps().front();
    choose("    " + app.name);
    tick();
    ASSERT_EQ(snapshot().outputs.size(), 2u);
    EXPECT_EQ(model->outputApps().at(outputAt(1)), std::vector<std::string>{app.bundleID});
    EXPECT_EQ(model->message(), std::nullopt);
}

TEST_F(AddOutputMenuTest, ProposesTheNextVirtualMicrophoneName) {
    show();
    auto& sheets = view->sheetRequests();
    choose("    New virtual device…");
    ASSERT_TRUE(sheets.namingDevice());
    // The bridge already counts as the first virtual microphone, so the first proposal is 2. After
    // three more devices are created below and the model refreshes, it is 5.
    EXPECT_EQ(sheets.namingDevice()->name, "Virtual Mic 2") << "the bridge itself is the first";
    EXPECT_EQ(sheets.namingDevice()->uid, std::nullopt);
    const auto first = sheets.namingDevice()->id;

    for (const char* name : {"Podcast", "Stream", "Game"})
        audiocore::VirtualDevices::create(name);
    model->refreshVirtualDevices();
    choose("    New virtual device…");
    EXPECT_EQ(sheets.namingDevice()->name, "Virtual Mic 5");
    EXPECT_NE(sheets.namingDevice()->id, first) << "every request is a new one";
}

TEST_F(AddOutputMenuTest, ADriverWithoutTheUsersOwnDevicesOffersNoNewOne) {
    // Makes the HasProperty query on the virtual-device list property fail, so the model sees the
    // driver as not supporting the user's own devices.
    h->faults().failNext(host::Faults::Call::HasProperty, failure,
                         {audiocore::VirtualDevices::listProperty, {}}, 1000);
    show();
    ASSERT_FALSE(model->virtualDevicesSupported());
    const auto items = menuLines();
    // The item still shows, but in brackets, the form the group titles take in menuLines.
    EXPECT_NE(std::find(items.begin(), items.end(), "[    New virtual device…]"), items.end());
    h->faults().clear();
}

// Each choice of the recorder makes its own output named "Recorder" and its own save, so two
// choices give two of each.
TEST_F(AddOutputMenuTest, ARecorderChosenTwiceMakesTwoRecordersAndTwoSaves) {
    show();
    choose("Recorder — save to a file");
    choose("Recorder — save to a file");
    tick();
    ASSERT_EQ(snapshot().outputs.size(), 2u);
    for (const auto& out : snapshot().outputs) {
        EXPECT_EQ(out.kind, audiocore::MixOutputKind::recorder);
        EXPECT_EQ(out.name, "Recorder");
    }
    EXPECT_EQ(saves(), 2u);
}

TEST_F(AddOutputMenuTest, AnOpenMenuLivesThroughTicksAndADeviceUnpluggedMeanwhile) {
    // Shown with the empty patch and timer-driven ticks, so the open menu runs while ticks come,
    // besides the six called by hand below.
    show(emptyPatch, router::test::lightPalette(), Ticks::timer);
    withMenu([&](QMenu& menu) {
        const auto before = router::test::menuLines(menu);
        const auto actions = menu.actions();
        ASSERT_TRUE(h->hardware().unplug(modeltest::headsetUID));
        model->refreshDevices();
        for (int i = 0; i < 6; ++i)
            tick();
        EXPECT_TRUE(menu.isVisible());
        // Equal action pointers show that the ticks and the device refresh rebuilt no item of the
        // open menu.
        EXPECT_EQ(menu.actions(), actions) << "no item was made again";
        EXPECT_EQ(router::test::menuLines(menu), before);
        // The headset's item is still there; choosing it now fails in the model, not in the window.
        for (QAction* action : menu.actions())
            if (action->text() == "    USB Headset")
                QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    });
    // Lets the click's effect reach the model and its message reach the window before anything is
    // checked.
    router::test::settle();
    // The model's message says so in the window's banner.
    EXPECT_TRUE(snapshot().outputs.empty());
    ASSERT_TRUE(model->message());
    EXPECT_TRUE(view->messageBanner()->isVisible());
    EXPECT_EQ(view->messageBanner()->text(), QString::fromStdString(*model->message()));
    // Opened again, the menu no longer offers the headset.
    const auto items = menuLines();
    EXPECT_EQ(std::find(items.begin(), items.end(), "    USB Headset"), items.end());
}

class NoDriverMenuTest : public MenuTestOf<ViewTest> {
protected:
    // The built-in world: the menu that follows has no app group and no virtual-device group, and
    // lists the speakers, since no output uses them yet.
    host::World world() override { return host::World::builtIn(); }
};

TEST_F(NoDriverMenuTest, WithoutTheDriverOnlyDevicesAndTheRecorderAreOffered) {
    show();
    EXPECT_EQ(menuLines(),
              (std::vector<std::string>{"[Play on a device]", "    MacBook Pro Speakers", "    USB Headset",
                                        "    Studio 8 Interface", "---", "Recorder — save to a file"}));
}

} // namespace

// The cards against a real routing model on the simulated Mac with the driver installed: a window of the
// test's own to put cards in, the desktop's own alerts (which a test answers as a person does, see
// AlertAnswerer), a file manager that only notes what it was asked to show, and helpers that use a card
// the way a person does (open its menu, choose an item, press a button).
#pragma once

#include "ModelFixture.h"
#include "WindowTestSupport.h"

#include <Cards/CardMenuButton.h>
#include <Cards/OutputCard.h>
#include <Cards/SourceCard.h>
#include <DesktopServices.h>
#include <Look/CableColors.h>
#include <Look/SymbolView.h>
#include <VirtualDevices.h>

#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace router::test {

// A stored patch from the texts of its sources and outputs and its cables.
inline std::string patch(const std::vector<std::string>& sources, const std::vector<std::string>& outputs,
                         const char* cables = "[]") {
    const auto join = [](const std::vector<std::string>& items) {
        std::string text;
        for (const auto& item : items)
            text += (text.empty() ? "" : ",") + item;
        return text;
    };
    return R"({"sources":[)" + join(sources) + R"(],"outputs":[)" + join(outputs) + R"(],"cables":)" +
           cables + "}";
}

class CardTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        desktop.revealFile = [this](const std::filesystem::path& file) { revealed.push_back(file); };
        window.setPalette(lightPalette());
        window.setAutoFillBackground(true);
        column = new QVBoxLayout(&window);
        column->setContentsMargins(18, 18, 18, 18);
        column->setSpacing(10);
        column->setAlignment(Qt::AlignTop);
        // The window takes the height the cards ask for, as the patch bay gives it to them.
        column->setSizeConstraint(QLayout::SetFixedSize);
    }

    void TearDown() override {
        // The cards go before the model they point at.
        for (QWidget* card : window.findChildren<PatchCard*>(Qt::FindDirectChildrenOnly))
            delete card;
        ModelTest::TearDown();
    }

    // The grip the window hands every card.
    static QWidget* grip() {
        auto* grip = new SymbolView(QStringLiteral("line.3.horizontal"), 11);
        grip->setColor(Theme::Tone::secondary);
        grip->setFixedSize(14, 26);
        return grip;
    }

    QColor colorOf(const Uuid& source) const {
        const auto c = model->sourceColors().find(source);
        return cableColor(c != model->sourceColors().end() ? int(c->second % 8) : 0);
    }

    // A card for the source or output at `index` of the published snapshot, in the test's window.
    SourceCard& sourceCard(std::size_t index) {
        auto* card = new SourceCard(*model, grip(), &window);
        place(card);
        card->refresh(model->snapshot().sources.at(index), colorOf(model->snapshot().sources.at(index).id));
        settle();
        return *card;
    }
    OutputCard& outputCard(std::size_t index) {
        auto* card = new OutputCard(
            *model, desktop, [this](const Uuid& id) { return colorOf(id); }, grip(), &window);
        place(card);
        card->refresh(model->snapshot().outputs.at(index));
        settle();
        return *card;
    }

    // One tick of the model, and every card brought up to date as the window does.
    void tick() {
        modelTick();
        refreshCards();
    }
    void refreshCards() {
        for (SourceCard* card : window.findChildren<SourceCard*>(Qt::FindDirectChildrenOnly))
            for (const auto& s : model->snapshot().sources)
                if (s.id == card->sourceId())
                    card->refresh(s, colorOf(s.id));
        for (OutputCard* card : window.findChildren<OutputCard*>(Qt::FindDirectChildrenOnly))
            for (const auto& o : model->snapshot().outputs)
                if (o.id == card->outputId())
                    card->refresh(o);
        settle();
    }

    // Presses the card's "…" and returns the menu that opened.
    static QMenu* openMenu(PatchCard& card) {
        CardMenuButton* button = card.menuButton();
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        settle();
        return button->openedMenu();
    }

    static QAction* item(const QMenu& menu, const QString& text) {
        for (QAction* action : menu.actions())
            if (action->text() == text)
                return action;
        ADD_FAILURE() << "no item " << text.toStdString() << " in the menu";
        return nullptr;
    }

    // Clicks the item with this text in an open menu, as the pointer would.
    static void choose(QMenu& menu, const QString& text) {
        QAction* action = item(menu, text);
        if (!action)
            return;
        const QPoint at = menu.actionGeometry(action).center();
        QTest::mouseMove(&menu, at);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, at);
        settle();
    }

    // Opens the submenu with this title by pointing at it, and returns it.
    static QMenu* openSubmenu(QMenu& menu, const QString& title) {
        QAction* action = item(menu, title);
        if (!action || !action->menu())
            return nullptr;
        const QPoint at = menu.actionGeometry(action).center();
        QTest::mouseMove(&menu, at);
        QTest::mouseClick(&menu, Qt::LeftButton, {}, at);
        // A click that follows the previous one closely opens it only after the menu's hover delay.
        const bool open = QTest::qWaitFor([&] { return action->menu()->isVisible(); }, 1000);
        settle();
        return open ? action->menu() : nullptr;
    }

    static void click(QWidget* widget) {
        ASSERT_TRUE(widget);
        ASSERT_TRUE(widget->isVisible());
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }

    DesktopServices desktop;
    QWidget window;
    QVBoxLayout* column = nullptr;
    std::vector<std::filesystem::path> revealed;

private:
    void place(PatchCard* card) {
        card->setFixedWidth(310);
        column->addWidget(card);
        if (!window.isVisible())
            showAndSettle(window);
        card->show();
    }
};

using modeltest::browserID;
using modeltest::callID;
using modeltest::musicID;

// A stored microphone source, as the patch keeps it.
inline constexpr const char* micSource =
    R"({"kind":"device","deviceUID":"BuiltInMicrophoneDevice","name":"MacBook Pro Microphone","gainDB":0,"muted":false})";

// Two devices of the user's in the driver, "Podcast" and "Stream Mix". The video call and the browser
// record from the podcast device once they are told to record.
class UserDevicesTest : public CardTest {
protected:
    static std::string podcastUID() { return bridgetest::extraUID(1); }
    static std::string streamUID() { return bridgetest::extraUID(2); }

    host::World world() override {
        host::World w = CardTest::world();
        for (auto& app : w.apps)
            if (app.bundleID == callID || app.bundleID == browserID)
                app.recordDevice = podcastUID();
        return w;
    }

    // Writes the driver's list as another client of the driver would; call before the model is made.
    void writeDevices() {
        const AudioObjectID plugIn =
            h->plugIns().plugInID(std::string(audiocore::VirtualDevices::driverBundleID));
        const auto value = bridgetest::listValue({{podcastUID(), "Podcast"}, {streamUID(), "Stream Mix"}});
        const AudioObjectPropertyAddress address{audiocore::VirtualDevices::listProperty,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};
        CFPropertyListRef list = value.get();
        ASSERT_EQ(AudioObjectSetPropertyData(plugIn, &address, 0, nullptr, sizeof list, &list), noErr);
    }

    // An output on one of the user's devices, as the stored patch holds it.
    static std::string outputOn(const std::string& uid, const std::string& name,
                                const std::string& apps = "[]") {
        return R"({"kind":"device","deviceUID":")" + uid + R"(","name":")" + name +
               R"(","gainDB":0,"muted":false,"apps":)" + apps + "}";
    }
};

} // namespace router::test

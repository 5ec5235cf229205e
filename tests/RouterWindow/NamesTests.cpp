// Names the user typed or an app reports, as the window shows them: as typed everywhere (never taken for
// markup, and '&' never taken for a menu key), and in full where a card's title or a chip has to cut
// them short.
#include "ViewFixture.h"

#include <AddOutputMenu.h>
#include <Cards/CardMenuButton.h>
#include <Cards/ConnectedInputs.h>
#include <Controls/Button.h>
#include <Look/TextLabel.h>

#include <VirtualDevices.h>

#include <QAccessible>
#include <QMessageBox>
#include <QTextDocument>

using namespace viewtest;

namespace {

const std::string appID = "com.example.Rock";
const QString appName = "Rock & <i>Roll</i>";
const QString deviceName = "<b>Pod</b>cast & Co";

// A menu item's title as the menu draws it: "&&" as '&', and a single '&', which marks the item's key,
// not at all.
QString shownInMenu(const QString& title) {
    QString shown;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == '&') {
            if (i + 1 < title.size() && title[i + 1] == '&')
                shown += title[++i];
            continue;
        }
        shown += title[i];
    }
    return shown;
}

// A tooltip's text as it shows: what its markup says, where Qt takes it for markup.
QString shownAsToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

class NamesTest : public ViewTest {
protected:
    host::World world() override {
        host::World w = ViewTest::world();
        host::AppConfig app;
        app.bundleID = appID;
        app.name = (name.isEmpty() ? appName : name).toStdString();
        w.apps.push_back(app);
        return w;
    }

    // The window with an output on a device of the user's named `device`, fed by the app's input.
    void showNames(const QString& device = deviceName) {
        show();
        const auto made = audiocore::VirtualDevices::create(device.toStdString());
        deviceUID = made.uid;
        model->refreshVirtualDevices();
        model->refreshDevices();
        const auto& outputs = model->outputDevices();
        const auto it =
            std::find_if(outputs.begin(), outputs.end(), [&](const auto& d) { return d.uid == made.uid; });
        ASSERT_NE(it, outputs.end());
        const auto added = model->addOutput(*it);
        ASSERT_TRUE(added);
        output = *added;
        source = model->engine().addAppSource(appID, (name.isEmpty() ? appName : name).toStdString(), false);
        model->engine().connect(source, output);
        model->refreshApps();
        tick();
    }

    // Opens a card's "…" with a click and returns the menu.
    static QMenu& openMenu(router::PatchCard& card) {
        router::CardMenuButton* button = card.menuButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        router::test::settle();
        EXPECT_NE(button->openedMenu(), nullptr);
        return *button->openedMenu();
    }
    static QStringList shownItems(const QMenu& menu) {
        QStringList items;
        for (const QAction* action : menu.actions())
            items << shownInMenu(action->text());
        return items;
    }

    QString name; // of the app, when not appName
    std::string deviceUID;
    Uuid output;
    Uuid source;
};

TEST_F(NamesTest, EveryNameShowsAsTypedOnTheCardsInTheMenusAndInTheAlert) {
    showNames();
    router::OutputCard* card = bay().outputCard(output);
    router::SourceCard* input = bay().sourceCard(source);
    ASSERT_TRUE(card && input);
    EXPECT_EQ(card->titleLabel()->shownText(), deviceName);
    EXPECT_EQ(card->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(input->titleLabel()->shownText(), appName);
    ASSERT_EQ(card->connectedInputs()->chips().size(), 1u);
    router::ConnectedInputs* inputs = card->connectedInputs();
    const auto& chip = inputs->chips()[0];
    EXPECT_EQ(chip.shownName, appName);
    EXPECT_EQ(shownAsToolTip(inputs->toolTipAt(chip.cross().center())), "Disconnect " + appName);

    QMenu& sendTo = openMenu(*input);
    EXPECT_TRUE(shownItems(sendTo).contains("\u2713  " + deviceName))
        << shownItems(sendTo).join('|').toStdString();
    sendTo.close();
    router::test::settle();

    model->setOutputApps({{output, {appID}}});
    tick();
    EXPECT_EQ(card->titleLabel()->shownText(), appName) << "now named after the app it feeds";
    EXPECT_EQ(card->subtitleLabel()->shownText(), "via " + deviceName);
    QMenu& cardMenu = openMenu(*card);
    EXPECT_EQ(shownItems(cardMenu).first(), "Stop sending into " + appName);
    cardMenu.close();
    router::test::settle();

    std::vector<QString> offered;
    withMenu(view->addOutputButton(), [&](QMenu& menu) {
        for (const QString& item : shownItems(menu))
            offered.push_back(item);
    });
    EXPECT_NE(std::find(offered.begin(), offered.end(), "    " + appName), offered.end());

    model->setOutputApps({});
    tick();
    router::test::AlertAnswerer alert(router::test::AlertAnswerer::clicking("Cancel"));
    QMenu& menu = openMenu(*card);
    for (QAction* action : menu.actions())
        if (action->text() == "Delete device\u2026")
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
    ASSERT_TRUE(alert.waitUntilAnswered());
    EXPECT_EQ(alert.message, "Delete \u201C" + deviceName + "\u201D?");
    EXPECT_TRUE(alert.plainText);
}

// A name longer than a card has room for is cut with "…"; the whole of it is the tooltip of the card's
// title or the chip, and their accessible name. A name that fits has no tooltip.
TEST_F(NamesTest, ANameCutShortCanBeReadWholeInTheTooltipAndTheAccessibleName) {
    name = "The Long Running Podcast Recording Studio Companion App";
    const QString device = "A Virtual Microphone With A Name Much Longer Than Any Card";
    showNames(device);
    router::OutputCard* card = bay().outputCard(output);
    router::SourceCard* input = bay().sourceCard(source);
    ASSERT_TRUE(card && input);
    ASSERT_EQ(card->connectedInputs()->chips().size(), 1u);
    router::ConnectedInputs* inputs = card->connectedInputs();
    const auto& chip = inputs->chips()[0];
    QAccessibleInterface* chipElement = QAccessible::queryAccessibleInterface(inputs)->child(0);
    ASSERT_TRUE(chipElement);
    for (auto [label, whole] :
         {std::pair{card->titleLabel(), device}, std::pair{input->titleLabel(), name}}) {
        SCOPED_TRACE(whole.toStdString());
        ASSERT_NE(label->shownText(), whole) << "cut short";
        EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
        EXPECT_EQ(shownAsToolTip(label->toolTip()), whole);
        EXPECT_EQ(label->accessibleName(), whole);
    }
    {
        SCOPED_TRACE("the chip");
        ASSERT_NE(chip.shownName, name) << "cut short";
        EXPECT_TRUE(chip.shownName.endsWith(QChar(0x2026)));
        EXPECT_EQ(shownAsToolTip(inputs->toolTipAt(chip.nameRect().center())), name);
        EXPECT_EQ(chipElement->text(QAccessible::Name), name);
    }
    EXPECT_EQ(card->accessibleName(), device);

    // Renamed to something short: it fits, and there is nothing more to read.
    model->renameVirtualDevice(deviceUID, "Short");
    tick();
    EXPECT_EQ(card->titleLabel()->shownText(), "Short");
    EXPECT_TRUE(card->titleLabel()->toolTip().isEmpty());
}

// The app's name as the world gives it, so that the workspace names the app so too: a right-to-left
// override, a line break and Hebrew.
class HostileNameTest : public NamesTest {
protected:
    HostileNameTest() { name = QStringLiteral("\u202Eevil\n\u05E9\u05DC\u05D5\u05DD Call"); }
};

// The card's title, the chip, the accessible name and the menus show the name on one line, the override
// and the line break as U+FFFD, and the whole inside an isolate, so that it turns neither itself ("evil"
// never reads "live") nor the text around it ("Stop sending into …").
TEST_F(HostileNameTest, ANameWithALineBreakAndAnOverrideShowsOnOneLineInsideAnIsolate) {
    const QString shown = QStringLiteral("\u2068\uFFFDevil\uFFFD\u05E9\u05DC\u05D5\u05DD Call\u2069");
    showNames();
    router::OutputCard* card = bay().outputCard(output);
    router::SourceCard* input = bay().sourceCard(source);
    ASSERT_TRUE(card && input);
    router::TextLabel* title = input->titleLabel();
    EXPECT_EQ(title->shownText(), shown);
    EXPECT_EQ(title->accessibleName(), shown);
    EXPECT_EQ(title->sizeHint().height(),
              router::TextLabel(QStringLiteral("Call me"), title->font()).sizeHint().height())
        << "one line high";
    ASSERT_EQ(card->connectedInputs()->chips().size(), 1u);
    EXPECT_EQ(card->connectedInputs()->chips()[0].name, shown);

    model->setOutputApps({{output, {appID}}});
    tick();
    EXPECT_EQ(card->titleLabel()->shownText(), shown) << "the output named after the app it feeds";
    QMenu& cardMenu = openMenu(*card);
    EXPECT_EQ(shownItems(cardMenu).first(), "Stop sending into " + shown);
    cardMenu.close();
    router::test::settle();
    router::test::savePicture(*card, QStringLiteral("names-override-and-line-break"));
}
} // namespace

/*
 * Tests the small widgets the window is built from, each on its own: the card frame, the banner,
 * the placeholder, text labels and symbols, the mute button and the plain button. Each widget is
 * shown and settled, then checked through its own accessors and, where looks are the point,
 * through pixels of a grabbed picture. Colours are compared with the Theme function for the
 * palette in force, within a tolerance. Input goes through QTest clicks and keys and through the
 * real pointer position.
 */
#include "WindowTestSupport.h"

#include <Controls/Banner.h>
#include <Controls/Button.h>
#include <Controls/MuteButton.h>
#include <Look/CardFrame.h>
#include <Look/Placeholder.h>
#include <Look/SymbolView.h>
#include <Look/TextLabel.h>
#include <Look/Theme.h>

#include <QAccessible>
#include <QCursor>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace router {
namespace {

using BuildingBlocksTest = testing::Test;

// A highlighted card swaps its 0.5 border for a 2.0 accent border, yet the content keeps its
// top-left corner at (10, 10), so the padding does not grow with the border.
TEST_F(BuildingBlocksTest, AHighlightedCardHasAThickAccentBorderAndTheSamePadding) {
    CardFrame card;
    card.setPalette(test::lightPalette());
    auto* content = new QLabel("Content", &card);
    card.contentLayout()->addWidget(content);
    card.resize(200, 60);
    test::showAndSettle(card);
    const QRect plain = content->geometry();
    EXPECT_EQ(plain.topLeft(), QPoint(10, 10));
    EXPECT_EQ(card.borderWidth(), 0.5);
    EXPECT_EQ(card.borderColor(), Theme::cardBorder(card.palette()));

    const QImage before = test::picture(card);
    card.setHighlighted(true);
    EXPECT_EQ(card.borderWidth(), 2.0);
    EXPECT_EQ(card.borderColor(), Theme::accent(card.palette()));
    EXPECT_EQ(content->geometry(), plain);

    // On screen: the accent along the straight part of the top edge, the card colour inside.
    const QImage after = test::picture(card);
    const qreal r = after.devicePixelRatio();
    // Pixels are read at logical (100, 1) and (100, 4), scaled by the device pixel ratio. The top
    // edge must be near the accent within 20 after highlighting, and must have been more than 60
    // away from it before.
    EXPECT_TRUE(test::near(after.pixelColor(int(100 * r), int(1 * r)), Theme::accent(card.palette()), 20));
    EXPECT_FALSE(test::near(before.pixelColor(int(100 * r), int(1 * r)), Theme::accent(card.palette()), 60));
    EXPECT_TRUE(
        test::near(after.pixelColor(int(100 * r), int(4 * r)), Theme::cardBackground(card.palette())));
}

// A banner given only a symbol, a colour and text has no push button among its children, and
// button() returns null.
TEST_F(BuildingBlocksTest, ABannerWithoutAnActionHasNoButton) {
    Banner banner;
    banner.setSymbol("exclamationmark.triangle.fill");
    banner.setColor(Qt::red);
    banner.setText("Something happened.");
    banner.resize(400, 40);
    test::showAndSettle(banner);
    EXPECT_EQ(banner.findChildren<QPushButton*>().size(), 0);
    EXPECT_EQ(banner.button(), nullptr);
}

// Replacing the action keeps the same Button, and a click runs only the newest callback. The first
// counter stays 0 and the second becomes 1.
TEST_F(BuildingBlocksTest, ABannersButtonRunsTheLatestActionAndSurvivesUpdates) {
    Banner banner;
    banner.setText("Microphone access is off.");
    int first = 0, second = 0;
    banner.setAction(Banner::Action{"Open Settings", [&] { ++first; }});
    test::showAndSettle(banner);
    Button* button = banner.button();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Open Settings");
    EXPECT_EQ(button->size(), Button::Size::small);

    banner.setAction(Banner::Action{"Open Settings", [&] { ++second; }});
    EXPECT_EQ(banner.button(), button) << "an update keeps the same button";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    // Clearing the action removes the button; events are processed first so the removal has taken
    // effect before button() is asked.
    banner.setAction(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(banner.button(), nullptr);
}

// The banner sits in a column with a stretch under it, so it takes its own height rather than the
// window's.
TEST_F(BuildingBlocksTest, ALongBannerTextWrapsAndTheBannerGrowsWithTheSymbolAtTheTop) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* banner = new Banner;
    column->addWidget(banner);
    column->addStretch();
    banner->setSymbol("exclamationmark.triangle.fill");
    banner->setColor(Qt::darkYellow);
    banner->setText("Short.");
    window.resize(420, 400);
    test::showAndSettle(window);
    const int oneLine = banner->height();
    const QRect symbolAtFirst = banner->findChild<SymbolView*>()->geometry();

    // The long text is repeated twice so that, at the 420-pixel width, it must wrap over several
    // lines.
    banner->setText(
        QString("Your Mac's sound output is set to TOLVI Audio Bridge, so everything it plays leaks "
                "into it. Choose your speakers or headphones in System Settings › Sound.")
            .repeated(2));
    test::settle();
    auto* label = banner->findChild<QLabel*>();
    // The banner must grow by more than two text lines. It must also stay at least 20 pixels
    // taller than the label needs at its width, leaving room for the margins. The symbol must keep
    // its first geometry, so it stays at the top.
    EXPECT_GT(banner->height(), oneLine + 2 * QFontMetrics(label->font()).height());
    EXPECT_GE(banner->height(), label->heightForWidth(label->width()) + 20) << "no line is cut off";
    EXPECT_EQ(banner->findChild<SymbolView*>()->geometry(), symbolAtFirst);
}

// At a width of 310 the sentence must wrap. The label is centred and word-wrapped, and sits 18
// pixels in from the placeholder's top-left corner.
TEST_F(BuildingBlocksTest, APlaceholderCentresEveryLineOfItsText) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* placeholder = new Placeholder(
        "No inputs yet. Add a microphone, an app such as Spotify, or everything your Mac plays.");
    column->addWidget(placeholder);
    column->addStretch();
    window.resize(310, 300);
    test::showAndSettle(window);
    auto* label = placeholder->findChild<QLabel*>();
    EXPECT_TRUE(label->wordWrap());
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label->geometry().topLeft(), QPoint(18, 18));
    EXPECT_GT(label->height(), QFontMetrics(label->font()).height()) << "the text wraps";
}

// Each label and symbol is given a colour role, not a fixed colour. Setting a dark palette on the
// parent window changes their colours to that palette's orange and secondary label colours.
TEST_F(BuildingBlocksTest, TextsAndSymbolsKeepTheirColourRoleWhenThePaletteTurnsDark) {
    QWidget window;
    window.setPalette(test::lightPalette());
    auto* column = new QVBoxLayout(&window);
    auto* label = new TextLabel("Not connected", Theme::caption(), Theme::Tone::orange);
    auto* hint = new TextLabel("Drag onto an output", Theme::caption(), Theme::Tone::secondary);
    auto* symbol = new SymbolView("mic.fill");
    symbol->setColor(Theme::Tone::secondary);
    column->addWidget(label);
    column->addWidget(hint);
    column->addWidget(symbol);
    test::showAndSettle(window);
    EXPECT_EQ(label->color(), Theme::orange(test::lightPalette()));
    EXPECT_EQ(hint->color(), Theme::secondaryLabel(test::lightPalette()));

    window.setPalette(test::darkPalette());
    EXPECT_EQ(label->color(), Theme::orange(test::darkPalette()));
    EXPECT_EQ(hint->color(), Theme::secondaryLabel(test::darkPalette()));
    EXPECT_EQ(symbol->color(), Theme::secondaryLabel(test::darkPalette()));

    // Changing the role later brings the colour for the palette in force now, here the dark one.
    label->setColor(Theme::Tone::secondary);
    EXPECT_EQ(label->color(), Theme::secondaryLabel(test::darkPalette()));
}

// The 20-pixel button shows what a press will do. Unmuted, it shows the speaker-wave symbol in the
// secondary colour with the tooltip "Mute". Muted, it shows the slashed speaker in red, and both
// the tooltip and the accessible name say "Unmute".
TEST_F(BuildingBlocksTest, TheMuteButtonShowsWhatPressingItWillDo) {
    MuteButton button;
    button.setPalette(test::lightPalette());
    test::showAndSettle(button);
    EXPECT_EQ(button.width(), 20);
    EXPECT_EQ(button.symbol(), "speaker.wave.2.fill");
    EXPECT_EQ(button.tint(), Theme::secondaryLabel(button.palette()));
    EXPECT_EQ(button.toolTip(), "Mute");

    int presses = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++presses; });
    button.setMuted(true);
    EXPECT_EQ(button.symbol(), "speaker.slash.fill");
    EXPECT_EQ(button.tint(), Theme::red(button.palette()));
    EXPECT_EQ(button.toolTip(), "Unmute");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Unmute");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // A palette change brings the colours along.
    button.setPalette(test::darkPalette());
    EXPECT_EQ(button.tint(), Theme::red(test::darkPalette()));
}

// A mouse click presses the button but leaves the keyboard focus on the field. The button can
// still take the focus by Tab and is pressed by Space, so the count reaches 2.
TEST_F(BuildingBlocksTest, ButtonsKeepTheFocusWhereTheUserHadIt) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLabel("field");
    field->setFocusPolicy(Qt::StrongFocus);
    auto* button = new Button("Record");
    column->addWidget(field);
    column->addWidget(button);
    test::showAndSettle(window);
    window.activateWindow();
    field->setFocus();
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(field->hasFocus());
    // The keyboard reaches it: Tab, then Space.
    QTest::keyClick(field, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(presses, 2);
}

// A button whose menu has just closed can still be taken for being under the pointer: the window system
// tells of the pointer's coming back to the window late, or not at all, while the pointer is over the
// menu's item. The button then looks as at rest, not hovered until the pointer passes over it again; with
// the pointer really on it, it shows that.
TEST_F(BuildingBlocksTest, AButtonLooksHoveredOnlyWhileThePointerIsReallyOnIt) {
    QWidget window;
    window.setPalette(test::lightPalette());
    auto* column = new QVBoxLayout(&window);
    // The 200-pixel bottom margin keeps the point (60, 180) inside the window but below the
    // button, where a menu's item would be.
    column->setContentsMargins(40, 40, 40, 200);
    auto* button = new Button("Add output");
    button->setSize(Button::Size::large);
    column->addWidget(button);
    test::showAndSettle(window);
    // The pointer is parked at (10, 10), in the margin and off the button, for the picture of the
    // button at rest.
    QCursor::setPos(window.mapToGlobal(QPoint(10, 10)));
    test::settle();
    const QImage atRest = button->grab().toImage();

    QCursor::setPos(button->mapToGlobal(button->rect().center()));
    test::settle();
    ASSERT_TRUE(button->underMouse());
    EXPECT_NE(button->grab().toImage(), atRest) << "hovered";

    // The pointer goes off to a menu's item below, and the button hears no leaving of it.
    QCursor::setPos(window.mapToGlobal(QPoint(60, 180)));
    test::settle();
    // Setting WA_UnderMouse by hand plays the part of the leave event that never came. The picture
    // must still equal the one at rest, so the button does not go by this flag alone.
    button->setAttribute(Qt::WA_UnderMouse, true);
    button->update();
    EXPECT_EQ(button->grab().toImage(), atRest);
}

} // namespace
} // namespace router

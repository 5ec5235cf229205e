/*
 * Tests the view that shows an installed app's own icon or a symbol, the symbol painter, and the
 * theme's fonts and colours. A fake workspace service stands in for the machine's installed apps.
 * Each fixture test installs it after saving a solid 64-pixel PNG into a temporary folder, and
 * removes it again afterwards. `install` then points a bundle identifier at that icon, so a pixel
 * of the PNG's colour in a picture proves the app's own icon was painted. The symbol tests paint
 * into transparent images, and `inkOf` checks that enough pixels carry colour and that all of them
 * are the tint.
 */
#include "WindowTestSupport.h"

#include <Look/AppOrSymbolIcon.h>
#include <Look/Symbol.h>
#include <Look/TabularLabel.h>
#include <Look/Theme.h>

#include <AppKit/NSWorkspace.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace router {
namespace {

using audiocore::MixSourceKind;

// The workspace of a machine with a few installed applications.
class FakeWorkspace : public appkit::WorkspaceService {
public:
    std::map<std::string, std::string> paths; // bundle identifier → application path
    std::map<std::string, std::string> icons; // application path → icon file
    std::vector<NSRunningApplication> runningApplications() override { return {}; }
    // An unknown bundle identifier gets no path, which is how the tests below give the view an app
    // that is not installed.
    std::optional<std::string> applicationPath(const std::string& bundleID) override {
        const auto found = paths.find(bundleID);
        return found == paths.end() ? std::nullopt : std::optional(found->second);
    }
    // A path with no icon entry gets an empty string; the generic-icon test below relies on this.
    std::string iconPath(const std::string& path) override {
        const auto found = icons.find(path);
        return found == icons.end() ? std::string() : found->second;
    }
    bool openURL(const std::string&) override { return false; }
};

class AppOrSymbolIconTest : public testing::Test {
protected:
    // The icon file is saved before the fake service is installed, and the view is sized and shown
    // so that `test::picture` has something painted to capture.
    void SetUp() override {
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(QColor(200, 30, 160));
        iconFile = dir.filePath("player.png");
        ASSERT_TRUE(icon.save(iconFile));
        appkit::installWorkspaceService(workspace);
        view.setPalette(test::lightPalette());
        view.resize(26, 26);
        test::showAndSettle(view);
    }
    // Installing null takes the fake back out, so a later test never sees this fixture's apps.
    void TearDown() override { appkit::installWorkspaceService(nullptr); }

    // Both maps are filled, e.g. "com.example.player" → "/Applications/com.example.player.app" →
    // the saved PNG.
    void install(const std::string& bundleID) {
        workspace->paths[bundleID] = "/Applications/" + bundleID + ".app";
        workspace->icons["/Applications/" + bundleID + ".app"] = iconFile.toStdString();
    }

    QApplication& application = test::app(); // before any widget
    QTemporaryDir dir;
    QString iconFile;
    // Shared with the installed service, so maps changed after `SetUp` are what the view finds on
    // its next `setSource`.
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    AppOrSymbolIcon view;
};

// With no bundle identifier, each kind shows its own symbol and never an app icon.
TEST_F(AppOrSymbolIconTest, ShowsASymbolForEachKindOnAnAccentSquare) {
    const std::pair<MixSourceKind, const char*> kinds[] = {
        {MixSourceKind::device, "mic.fill"},
        {MixSourceKind::tone, "waveform"},
        {MixSourceKind::app, "app"},
        {MixSourceKind::system, "desktopcomputer"},
    };
    for (const auto& [kind, symbol] : kinds) {
        view.setSource(kind, std::nullopt);
        EXPECT_EQ(view.symbol(), symbol);
        EXPECT_FALSE(view.showsAppIcon());
    }
    view.setSource(MixSourceKind::tone, std::nullopt);
    const QImage image = test::picture(view);
    // Sampled 3 points from the left at mid height, inside the square but clear of the symbol; at
    // a pixel ratio of 2 this is pixel column 6.
    const QColor corner = image.pixelColor(int(3 * image.devicePixelRatio()), image.height() / 2);
    // The square is the accent faded to 0.15 and laid over the window colour.
    const QColor square = Theme::blend(view.palette().color(QPalette::Window),
                                       Theme::faded(Theme::accent(view.palette()), 0.15));
    EXPECT_TRUE(test::near(corner, square));
}

TEST_F(AppOrSymbolIconTest, ShowsAnInstalledAppsOwnIconAndFollowsInstalls) {
    install("com.example.player");
    view.setSource(MixSourceKind::app, std::string("com.example.player"));
    EXPECT_TRUE(view.showsAppIcon());
    EXPECT_EQ(view.symbol(), "");
    const QImage image = test::picture(view);
    // The centre is the PNG's fill, so the app's icon is drawn in place of the symbol.
    EXPECT_TRUE(test::near(image.pixelColor(image.width() / 2, image.height() / 2), QColor(200, 30, 160)));

    // Not installed, no bundle identifier, or not an app input: the symbol.
    view.setSource(MixSourceKind::app, std::string("com.example.missing"));
    EXPECT_EQ(view.symbol(), "app");
    view.setSource(MixSourceKind::app, std::nullopt);
    EXPECT_EQ(view.symbol(), "app");
    view.setSource(MixSourceKind::device, std::string("com.example.player"));
    EXPECT_EQ(view.symbol(), "mic.fill");

    // Installed while its input exists: the next update shows it.
    view.setSource(MixSourceKind::app, std::string("com.example.later"));
    EXPECT_FALSE(view.showsAppIcon());
    install("com.example.later");
    view.setSource(MixSourceKind::app, std::string("com.example.later"));
    EXPECT_TRUE(view.showsAppIcon());
}

// Only a path and no icon: `iconPath` returns empty, yet the view still shows an app icon rather
// than the symbol.
TEST_F(AppOrSymbolIconTest, AnAppWithoutAnIconOfItsOwnShowsTheGenericOne) {
    workspace->paths["com.example.plain"] = "/Applications/Plain.app";
    view.setSource(MixSourceKind::app, std::string("com.example.plain"));
    EXPECT_TRUE(view.showsAppIcon());
}

// A named symbol wins even over an installed app's icon.
TEST_F(AppOrSymbolIconTest, ACallerCanNameTheSymbol) {
    install("com.example.player");
    view.setSource(MixSourceKind::app, std::string("com.example.player"));
    view.setSymbol("record.circle");
    EXPECT_FALSE(view.showsAppIcon());
    EXPECT_EQ(view.symbol(), "record.circle");
}

// How many pixels of a painted symbol carry colour, and whether they are all of the tint.
struct Ink {
    int pixels = 0;
    bool tinted = true;
};

// Pixels under half opacity are left out, so faint edges neither add ink nor fail the tint check;
// the colour is compared without its alpha, within 2.
Ink inkOf(const QImage& image, const QColor& tint) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ++ink.pixels;
            ink.tinted = ink.tinted && test::near(QColor(c.red(), c.green(), c.blue()), tint, 2);
        }
    }
    return ink;
}

// Each name is painted twice, as `paint` shows it and by hand with `paintDrawn`, and each way
// needs at least 26 inked pixels of a 32 by 32 image, all in the tint.
TEST(Symbol, EverySymbolTheWindowUsesIsDrawnInItsTintFromTheThemeOrByHand) {
    const QStringList used{"plus",
                           "questionmark.circle",
                           "mic.slash.fill",
                           "exclamationmark.triangle.fill",
                           "xmark.circle.fill",
                           "xmark",
                           "line.3.horizontal",
                           "arrow.counterclockwise",
                           "speaker.slash.fill",
                           "speaker.wave.2.fill",
                           "mic.fill",
                           "waveform",
                           "app",
                           "desktopcomputer",
                           "checkmark.circle.fill",
                           "ellipsis",
                           "record.circle",
                           "record.circle.fill",
                           "mic.badge.plus",
                           "headphones",
                           "hifispeaker",
                           "pause.fill",
                           "stop.fill",
                           "point.3.connected.trianglepath.dotted"};
    const QColor tint(0, 120, 250);
    for (const QString& name : used) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(Symbol::names().contains(name));
        // The theme has what the table maps to: the icon theme is installed and found.
        EXPECT_EQ(Symbol::fromTheme(name), !Symbol::themeName(name).isEmpty());
        for (const bool drawn : {false, true}) {
            QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            if (drawn)
                Symbol::paintDrawn(painter, QRectF(0, 0, 32, 32), name, tint);
            else
                Symbol::paint(painter, QRectF(0, 0, 32, 32), name, tint);
            painter.end();
            const Ink ink = inkOf(image, tint);
            EXPECT_GT(ink.pixels, 25) << (drawn ? "drawn" : "as shown");
            EXPECT_TRUE(ink.tinted) << (drawn ? "drawn" : "as shown");
        }
    }
}

// An unknown name still leaves more than 10 inked pixels in a 16 by 16 image.
TEST(Symbol, AnUnknownNameIsNeverBlank) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Symbol::paint(painter, QRectF(0, 0, 16, 16), "no.such.symbol", Qt::black);
    painter.end();
    EXPECT_GT(inkOf(image, Qt::black).pixels, 10);
}

TEST(Symbol, AsAnIconItIsDrawnAtEverySizeInTheDesktopsTextColour) {
    EXPECT_TRUE(Symbol::icon("no.such.symbol").isNull()) << "so that the menu-bar item can fall back";
    const QIcon icon = Symbol::icon("point.3.connected.trianglepath.dotted");
    ASSERT_FALSE(icon.isNull());
    const QColor text = Theme::primary(QGuiApplication::palette());
    // Asked at a pixel ratio of 1, the icon needs more than side²/16 inked pixels: 16 at 16, 30 at
    // 22 and 121 at 44.
    for (const int side : {16, 22, 44}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(QSize(side, side), 1.0).toImage();
        EXPECT_EQ(image.size(), QSize(side, side)) << "drawn at the size asked, not scaled from another";
        const Ink ink = inkOf(image, text);
        EXPECT_GT(ink.pixels, side * side / 16);
        EXPECT_TRUE(ink.tinted);
    }
}

TEST(Theme, TextIsSetInTheInstalledFamilyWithEqualWidthDigitsWhereAsked) {
    EXPECT_EQ(QFontInfo(Theme::body()).family(), Theme::family());
    EXPECT_EQ(QApplication::font().family(), Theme::family());
    const QFont caption = Theme::caption();
    // Equal widths for strings that differ only in their digits show the caption font's digits are
    // all one width.
    EXPECT_EQ(TabularLabel::textWidth(caption, "111%"), TabularLabel::textWidth(caption, "398%"));
    EXPECT_EQ(TabularLabel::textWidth(caption, "0:11:11"), TabularLabel::textWidth(caption, "0:48:08"));
}

TEST(Theme, ColoursFollowTheLightOrDarkPalette) {
    const QPalette light = test::lightPalette(), dark = test::darkPalette();
    EXPECT_FALSE(Theme::isDark(light));
    EXPECT_TRUE(Theme::isDark(dark));
    EXPECT_EQ(Theme::accent(light), light.color(QPalette::Highlight));
    EXPECT_EQ(Theme::cardBackground(dark), dark.color(QPalette::Base));
    // Secondary labels are dark in the light palette and light in the dark one.
    EXPECT_LT(Theme::secondaryLabel(light).lightness(), 128);
    EXPECT_GT(Theme::secondaryLabel(dark).lightness(), 128);
    EXPECT_NE(Theme::red(light), Theme::red(dark));
    EXPECT_LT(Theme::tertiaryLabel(light).alphaF(), Theme::secondaryLabel(light).alphaF());
}

} // namespace
} // namespace router

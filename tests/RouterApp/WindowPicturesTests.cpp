// Pictures of the visible windows: one file per window, numbered from the second on, each at the
// window's size in pixels; hidden windows and menus are left out. The program's own windows are
// pictured for the eye in the build folder's pictures/.
#include "AppFixture.h"

#include "UpdateWindow.h"
#include "WindowPictures.h"

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>

using namespace apptest;
using shell::WindowPictures::pathFor;

namespace {

class WindowPicturesTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            w->hide();
        fs::remove_all(folder);
    }
    QWidget* window(QSize size, QColor colour) {
        auto* w = new QLabel;
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, colour);
        w->setPalette(p);
        w->resize(size);
        w->show();
        owned.emplace_back(w);
        return w;
    }
    QString file(const char* name) const { return QString::fromStdString((folder / name).string()); }

    fs::path folder =
        fs::temp_directory_path() / ("tolvi-pictures-" + std::to_string(std::random_device{}()));
    std::vector<std::unique_ptr<QWidget>> owned;
};

TEST(WindowPicturePathTest, TheSecondWindowOnGetsItsNumberBeforeTheExtension) {
    EXPECT_EQ(pathFor("/tmp/w.png", 1), "/tmp/w.png");
    EXPECT_EQ(pathFor("/tmp/w.png", 2), "/tmp/w-2.png");
    EXPECT_EQ(pathFor("/tmp/a.png/w.png", 3), "/tmp/a-3.png/w-3.png") << "every occurrence";
    EXPECT_EQ(pathFor("/tmp/w.jpg", 2), "/tmp/w.jpg") << "without .png all windows share the path";
}

TEST_F(WindowPicturesTest, EachVisibleWindowIsPicturedAtItsSize) {
    fs::create_directories(folder);
    window({300, 200}, Qt::red);
    window({120, 80}, Qt::blue);
    window({50, 50}, Qt::green)->hide();
    const auto written = shell::WindowPictures::save(file("w.png"));
    ASSERT_EQ(written.size(), 2u);
    const QImage first(file("w.png")), second(file("w-2.png"));
    EXPECT_EQ(first.size(), QSize(300, 200));
    EXPECT_EQ(first.pixelColor(150, 100), QColor(Qt::red));
    EXPECT_EQ(second.size(), QSize(120, 80));
    EXPECT_EQ(second.pixelColor(60, 40), QColor(Qt::blue));
    EXPECT_FALSE(fs::exists(folder / "w-3.png"));

    // Without ".png" in the path every window writes there; the last one stays.
    shell::WindowPictures::save(file("w.picture"));
    EXPECT_EQ(QImage(file("w.picture")).size(), QSize(120, 80));
}

TEST_F(WindowPicturesTest, AFolderThatCannotBeWrittenIsIgnored) {
    window({100, 100}, Qt::red);
    EXPECT_TRUE(shell::WindowPictures::save(file("missing/w.png")).empty());
}

// The program's windows as a user sees them, light and dark, kept for the eye.
class ProgramPicturesTest : public DelegateTest {};

TEST_F(ProgramPicturesTest, TheWindowsAsTheUserSeesThem) {
    const QPalette light = QApplication::palette();
    QPalette dark;
    for (auto [role, colour] : {std::pair{QPalette::Window, QColor(0x2b, 0x2b, 0x2e)},
                                {QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0)},
                                {QPalette::Base, QColor(0x1e, 0x1e, 0x20)},
                                {QPalette::Text, QColor(0xf0, 0xf0, 0xf0)},
                                {QPalette::Button, QColor(0x3a, 0x3a, 0x3e)},
                                {QPalette::ButtonText, QColor(0xf0, 0xf0, 0xf0)}})
        dark.setColor(role, colour);
    fs::create_directories(TOLVI_PICTURES_DIR);
    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        QApplication::setPalette(palette);
        shell::UpdateWindow updates;
        updates.showUpdateFound({"1.5.0",
                                 "Faster meters.\nRecorders remember their folder.\nFewer clicks when a "
                                 "device comes back.",
                                 QUrl("https://example.com/TOLVI-Router-1.5.0.pkg")},
                                "1.4.0", [] {});
        const QString path = QString::fromStdString(
            (fs::path(TOLVI_PICTURES_DIR) / (std::string("update-") + name + ".png")).string());
        ASSERT_EQ(shell::WindowPictures::visibleWindows(), std::vector<QWidget*>{updates.shown()});
        EXPECT_EQ(shell::WindowPictures::save(path), std::vector<QString>{path});
    }
    QApplication::setPalette(light);
}

TEST_F(ProgramPicturesTest, TheUninstallAlertAsTheUserSeesIt) {
    // The program's own message box, pictured while it waits for an answer and then cancelled.
    fs::create_directories(TOLVI_PICTURES_DIR); // a new build folder has none until a test makes it
    const QString path =
        QString::fromStdString((fs::path(TOLVI_PICTURES_DIR) / "uninstall-alert.png").string());
    QTimer::singleShot(200, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        const auto labels = box->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
            return l->text().contains("(<i>Podcast</i> Mic, Stream Mix)") && l->textFormat() == Qt::PlainText;
        })) << "a device's name is shown as typed";
        EXPECT_EQ(shell::WindowPictures::save(path), std::vector<QString>{path});
        QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(router::showAlert(nullptr, shell::Uninstaller::confirmation(
                                             {{"a", "<i>Podcast</i> Mic"}, {"b", "Stream Mix"}}, false)),
              1)
        << "Escape cancels";

    // Return does not confirm a removal either.
    QTimer::singleShot(200, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return); });
    EXPECT_EQ(router::showAlert(nullptr, shell::Uninstaller::confirmation({}, true)), 1);
}

} // namespace

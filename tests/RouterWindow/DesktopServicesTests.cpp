// The desktop's own folder chooser and file reveal, as far as a test can see them without a desktop: the
// chooser is set up to choose folders, and a file is shown by opening its folder when no file manager
// answers on the session bus.
#include "WindowTestSupport.h"

#include <DesktopServices.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace router {
namespace {

TEST(DesktopServices, TheFolderChooserChoosesFoldersFromTheCurrentOneOrTheNearestThatExists) {
    QTemporaryDir dir;
    const std::filesystem::path base = dir.path().toStdString();
    std::filesystem::create_directories(base / "Music");
    const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
        {base / "Music", base / "Music"},
        {base / "Music" / "TOLVI Router" / "Takes", base / "Music"}, // not made yet
    };
    for (const auto& [startIn, shown] : cases) {
        const auto dialog = DesktopServices::folderDialog(nullptr, {startIn, "Choose", true});
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly)) << "new folders can be made";
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Choose");
        EXPECT_EQ(dialog->directory().absolutePath().toStdString(), shown.string());
        EXPECT_FALSE(dialog->isVisible());
    }
}

// Records the URLs the desktop is asked to open.
class Opened : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(DesktopServices, WithoutAFileManagerOnTheBusTheFilesFolderIsOpened) {
    // No session bus for this process: the file manager cannot be asked.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvi-test-bus");
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus was connected before this test";
    Opened opened;
    QDesktopServices::setUrlHandler("file", &opened, "open");
    DesktopServices::desktopReveal("/tmp/Takes/Recording 2026-01-02 at 10.00.00.wav");
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile("/tmp/Takes"));
}

} // namespace
} // namespace router

#include "DesktopServicesTests.moc"

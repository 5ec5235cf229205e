/*
 * Builds the one test application and the helpers that window tests use to lay out, picture and
 * inspect widgets. app() makes an offscreen QApplication on its first call, with its own
 * configuration folder and the window theme. showAndSettle, settle and picture pump the event loop
 * so that layouts and paints are finished before a test looks. palette() makes the light and dark
 * palettes, and AlertAnswerer polls for a modal message box, records what it shows, then answers
 * it.
 */
#include "WindowTestSupport.h"

#include <Look/Theme.h>

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace router::test {

QApplication& app() {
    // The lambda runs once, on the first call. The platform variable is set before the
    // QApplication is built, because the platform is chosen when it starts.
    static QApplication* instance = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // A configuration folder of the tests' own: nothing a window test does reaches the user's settings.
        static QTemporaryDir config(QDir::tempPath() + QStringLiteral("/tolvi-window-config-XXXXXX"));
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        // QApplication keeps referring to argc and argv, so both are static and outlive it.
        static int argc = 1;
        static char name[] = "RouterWindowTests";
        static char* argv[] = {name, nullptr};
        auto* application = new QApplication(argc, argv);
        Theme::install(*application);
        return application;
    }();
    return *instance;
}

namespace {

QPalette palette(QColor window, QColor base, QColor text, QColor highlight, QColor button) {
    // The bevel shades follow the window colour, as a desktop's palette has them: the style etches
    // disabled menu items with the light shade, which a light default would turn white on a dark menu.
    QPalette p(button, window);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, base);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
    }
    // Disabled text is the normal text at 35% alpha; the disabled-reset test measures about this
    // strength.
    QColor disabled = text;
    disabled.setAlphaF(0.35f);
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Text, disabled);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    p.setColor(QPalette::Disabled, QPalette::Highlight, highlight);
    return p;
}

} // namespace

QPalette lightPalette() {
    // Arguments in order: window, base, text, highlight, button.
    return palette(QColor(236, 236, 236), Qt::white, QColor(29, 29, 31), QColor(0, 122, 255),
                   QColor(255, 255, 255));
}

QPalette darkPalette() {
    return palette(QColor(43, 43, 45), QColor(30, 30, 31), QColor(236, 236, 238), QColor(10, 132, 255),
                   QColor(80, 80, 82));
}

void showAndSettle(QWidget& widget) {
    app();
    // A size the test set with resize() is kept; only an unsized widget takes its size hint.
    if (!widget.testAttribute(Qt::WA_Resized))
        widget.adjustSize();
    widget.show();
    settle();
}

void settle() {
    // A layout change travels up one parent per pass of the event loop.
    for (int pass = 0; pass < 4; ++pass) {
        // Layout requests are delivered first so that each pass works with current geometry; four
        // passes cover four levels of nesting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

QImage picture(QWidget& widget) {
    settle();
    return widget.grab().toImage();
}

QString savePicture(QWidget& widget, const QString& name) {
    // TOLVI_PICTURE_DIR is fixed when the tests are built. mkpath creates the folder if needed,
    // and the path is returned whether or not the save succeeded.
    const QString dir = QStringLiteral(TOLVI_PICTURE_DIR);
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    picture(widget).save(path);
    return path;
}

std::vector<std::string> menuLines(const QMenu& menu) {
    std::vector<std::string> out;
    for (const QAction* action : menu.actions()) {
        const std::string title = action->text().toStdString();
        // Separators are checked first and submenus before disabled items, so a disabled submenu
        // still reads as "title >".
        if (action->isSeparator())
            out.push_back("---");
        else if (action->menu())
            out.push_back(title + " >");
        else if (!action->isEnabled())
            out.push_back("[" + title + "]");
        else
            out.push_back(title);
    }
    return out;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    // Alpha counts too, so a half-transparent colour is not near its opaque version.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

AlertAnswerer::AlertAnswerer(Answer answer)
    : answer_(std::move(answer))
    , timer_(new QTimer(this)) {
    // Looks for the alert as often as a person would notice it, in whatever event loop runs then (the
    // alert's own, once it runs).
    timer_->setInterval(5);
    // The timer is a child of this answerer, so it goes away with it.
    connect(timer_, &QTimer::timeout, this, &AlertAnswerer::look);
    timer_->start();
}

AlertAnswerer::Answer AlertAnswerer::pressing(Qt::Key key) {
    return [key](QMessageBox& box) { QTest::keyClick(&box, key); };
}

AlertAnswerer::Answer AlertAnswerer::clicking(const QString& title) {
    return [title](QMessageBox& box) {
        // Clicks every button whose text matches. With no match the box stays open, and
        // waitUntilAnswered then times out.
        for (QAbstractButton* button : box.buttons())
            if (button->text() == title)
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };
}

bool AlertAnswerer::waitUntilAnswered(int ms) const {
    // Being answered is not enough: the box must also have closed, which happens in the event loop
    // after the answer.
    return QTest::qWaitFor([this] { return answered_ && !QApplication::activeModalWidget(); }, ms);
}

void AlertAnswerer::look() {
    // Until a visible message box is the active modal widget, each tick does nothing.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    // Stopped first, so each answerer answers one alert only.
    timer_->stop();
    // Once it has been laid out and drawn, as it is before anyone reads it.
    settle();
    // Qt's message box gives its main and informative labels these object names; a missing label
    // leaves its text empty.
    const auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const auto* detail = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    message = text ? text->text() : QString();
    informative = detail ? detail->text() : QString();
    // True only if the main label is plain text and the informative label is absent or plain too.
    plainText =
        text && text->textFormat() == Qt::PlainText && (!detail || detail->textFormat() == Qt::PlainText);
    const QList<QAbstractButton*> all = box->buttons();
    std::vector<QAbstractButton*> shown(all.begin(), all.end());
    // Sorted by screen position, so buttons reads from left to right whatever order the box lists
    // them in.
    std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    for (QAbstractButton* button : shown)
        buttons << button->text();
    over = box->parentWidget();
    frame = box->frameGeometry();
    picture = box->grab().toImage();
    // The record is complete, and answered_ is set, before the answer can close the box.
    answered_ = true;
    answer_(*box);
}

} // namespace router::test

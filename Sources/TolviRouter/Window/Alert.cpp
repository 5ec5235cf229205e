#include "Alert.h"

#include "Look/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace router {

namespace {

// A hairline around the whole alert, drawn over it: where a window manager frames the alert it is a
// thin inner edge, and where none does it is the only thing that parts the alert from the window
// behind, whose colour it shares.
class AlertEdge : public QWidget {
public:
    explicit AlertEdge(QWidget& box)
        : QWidget(&box) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        box.installEventFilter(this);
        setGeometry(box.rect());
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPalette& p = palette();
        painter.setPen(QPen(Theme::primary(p, Theme::isDark(p) ? 0.32 : 0.28), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

QMessageBox* makeBox(const Alert& alert, QWidget* window, std::vector<QAbstractButton*>& buttons) {
    auto* box = new QMessageBox(window);
    // A title and nothing else above it: an alert is answered with its buttons (or Escape), not
    // minimised, maximised or closed by the window manager.
    box->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The window's palette (light or dark) and font, although the alert is a window of its own.
    box->setAttribute(Qt::WA_WindowPropagation);
    box->setIcon(alert.firstButtonDestructive ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    // The message reads as a heading.
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont heading = message->font();
        heading.setBold(true);
        message->setFont(heading);
    }
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const auto role = i > 0                          ? QMessageBox::RejectRole
                          : alert.firstButtonDestructive ? QMessageBox::DestructiveRole
                                                         : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(titles[i], role);
        buttons.push_back(button);
        if (i == 0 && alert.firstButtonDestructive) {
            // Flagged as the one that destroys something: its title in red.
            QPalette red = button->palette();
            red.setColor(QPalette::ButtonText, Theme::red(window ? window->palette() : red));
            button->setPalette(red);
        }
    }
    // Return never confirms a destructive action by accident: then the last button is the default.
    box->setDefaultButton(
        static_cast<QPushButton*>(alert.firstButtonDestructive ? buttons.back() : buttons.front()));
    new AlertEdge(*box);
    return box;
}

} // namespace

QMessageBox* alertBox(const Alert& alert, QWidget* over) {
    std::vector<QAbstractButton*> buttons;
    return makeBox(alert, over ? over->window() : nullptr, buttons);
}

int showAlert(QWidget* over, const Alert& alert) {
    std::vector<QAbstractButton*> buttons;
    QMessageBox* box = makeBox(alert, over ? over->window() : nullptr, buttons);
    if (!alert.modal) {
        box->setModal(false);
        box->show();
        return -1;
    }
    int chosen = -1;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [&chosen, &buttons](QAbstractButton* button) {
        const auto at = std::find(buttons.begin(), buttons.end(), button);
        chosen = at == buttons.end() ? -1 : int(at - buttons.begin());
    });
    box->exec(); // the box closes and goes with its answer
    return chosen;
}

} // namespace router

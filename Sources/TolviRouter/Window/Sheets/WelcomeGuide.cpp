/*
 * Builds the welcome guide sheet: a header with the application's icon and two title lines, three
 * numbered steps, a hairline, then four check rows (each a plain Banner) above a right-aligned
 * "Get started" button. The constructor lays all of this out once. refresh() then rewrites the
 * four rows from the model's current values, and it runs again whenever the model signals a change
 * in microphone denial, output devices or virtual-device support. Each row is set through check(),
 * which keeps passed_ in step with what the row shows. The small painted widgets take no mouse
 * events, so clicks go to what lies beneath them.
 */
#include "Sheets/WelcomeGuide.h"

#include "Controls/Banner.h"
#include "Controls/Button.h"
#include "Look/ApplicationIcon.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"

#include <RouterModel.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace router {

namespace {

// The application's icon, drawn at the screen's pixel ratio rather than scaled from a picture.
class IconView : public QWidget {
public:
    explicit IconView(int side, QWidget* parent = nullptr)
        : QWidget(parent) {
        setFixedSize(side, side);
        // The icon has no action of its own, so clicks pass through to the widget under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        ApplicationIcon::current().paint(&painter, rect());
    }
};

// A step's number, white on a circle of the accent colour.
class StepNumber : public QWidget {
public:
    explicit StepNumber(const QString& number, QWidget* parent = nullptr)
        : QWidget(parent)
        , number_(number) {
        // The square is fixed at 22 by 22, so drawEllipse over rect() draws a circle rather than
        // an oval.
        setFixedSize(22, 22);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The accent is read from the palette at each paint, so the circle follows a palette
        // change on its next repaint.
        painter.setBrush(Theme::accent(palette()));
        painter.drawEllipse(QRectF(rect()));
        QFont font = Theme::callout();
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(rect()), Qt::AlignCenter, number_);
    }

private:
    QString number_;
};

// The hairline between the steps and the checks.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr)
        : QWidget(parent) {
        // One pixel high, stretching across the sheet's whole width.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::cardBorder(palette())); }
};

TextLabel* wrapping(const QString& text, const QFont& font, Theme::Tone tone = Theme::Tone::primary) {
    auto* label = new TextLabel(text, font, tone);
    // Its height follows its width (the policy that word wrap sets); any other policy would size it for
    // a guessed width and leave gaps or cut lines.
    label->setWordWrap(true);
    return label;
}

// One numbered step: the number, then its title over its explanation.
QLayout* step(const QString& number, const QString& title, const QString& text) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The number is aligned to the top, so it stays beside the title when the explanation wraps
    // onto several lines.
    row->addWidget(new StepNumber(number), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(new TextLabel(title, Theme::headline()));
    column->addWidget(wrapping(text, Theme::callout(), Theme::Tone::secondary));
    // With stretch 1, the text column takes all the width left after the number, which the
    // wrapping label needs to size its height.
    row->addLayout(column, 1);
    return row;
}

} // namespace

WelcomeGuide::WelcomeGuide(RouterModel& model, std::function<void()> done, QWidget* parent)
    : Sheet(QSize(kWidth, 0), parent)
    , model_(model)
    , done_(std::move(done))
    , getStarted_(new Button("Get started")) {
    setAccessibleName("Welcome to TOLVI Router");
    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(24, 24, 24, 24);
    sheet->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconView(48), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new TextLabel("Welcome to TOLVI Router", Theme::font(17, QFont::Bold)));
    titles->addWidget(
        new TextLabel("Send any sound anywhere on your Mac.", Theme::body(), Theme::Tone::secondary));
    header->addLayout(titles, 1);
    header->setAlignment(titles, Qt::AlignVCenter); // the two lines as one block beside the icon
    sheet->addLayout(header);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(12);
    steps->addLayout(step("1", "Add inputs",
                          "On the left: a microphone, an app such as Spotify or Chrome, or everything your "
                          "Mac plays."));
    steps->addLayout(step("2", "Add outputs",
                          "On the right: your headphones, a recorder, or a virtual device that Zoom, OBS, "
                          "Discord or any app can use as its microphone."));
    steps->addLayout(
        step("3", "Connect them",
             "Drag the coloured ● of an input onto an output. Every output can have its own mix."));
    sheet->addLayout(steps);

    sheet->addWidget(new Divider);

    auto* checks = new QVBoxLayout;
    checks->setSpacing(8);
    checks->addWidget(new TextLabel("Your Mac", Theme::headline()));
    // The rows are created in Check order because checkRow and check index rows_ by the enum's
    // value. Their symbol, colour and text stay unset until refresh() runs at the end of the
    // constructor.
    for (Banner*& row : rows_) {
        row = new Banner;
        row->setPlain(true);
        checks->addWidget(row);
    }
    sheet->addLayout(checks);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    getStarted_->setSize(Button::Size::large);
    getStarted_->setDefault(true); // Return
    connect(getStarted_, &QPushButton::clicked, this, [this] {
        // With an empty done_, the button does nothing.
        if (done_)
            done_();
    });
    buttons->addWidget(getStarted_);
    sheet->addLayout(buttons);

    // The checks follow what the model publishes while the guide is open.
    for (auto signal : {&RouterModel::microphoneDeniedChanged, &RouterModel::outputDevicesChanged,
                        &RouterModel::virtualDevicesSupportedChanged})
        connect(&model_, signal, this, &WelcomeGuide::refresh);
    // Fills the rows now, so they are never shown blank while the guide waits for the model's
    // first change.
    refresh();
}

Banner* WelcomeGuide::checkRow(Check check) const {
    // The enum's values 0 to 3 index the four-entry arrays, in the order the rows were added.
    return rows_[static_cast<int>(check)];
}

bool WelcomeGuide::passed(Check check) const {
    return passed_[static_cast<int>(check)];
}

void WelcomeGuide::check(Check row, bool ok, const QString& good, const QString& bad,
                         std::optional<Fix> fix) {
    Banner* banner = rows_[static_cast<int>(row)];
    passed_[static_cast<int>(row)] = ok;
    banner->setSymbol(ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill");
    banner->setColor(ok ? Theme::Tone::green : Theme::Tone::orange);
    banner->setText(ok ? good : bad);
    // A fix button appears only on a failed row. A passing row, or a failed row with no fix, drops
    // any action left by an earlier refresh. For example, once microphone access is allowed, the
    // next refresh removes the "Open Settings" button.
    if (!ok && fix)
        banner->setAction(Banner::Action{fix->title, std::move(fix->run)});
    else
        banner->setAction(std::nullopt);
}

void WelcomeGuide::refresh() {
    // The row passes unless the model reports the microphone denied. Its fix asks the model to
    // open the microphone settings.
    check(Check::microphone, !model_.microphoneDenied(), "Microphone access is allowed.",
          "Microphone access is off, so inputs are silent.",
          Fix{"Open Settings", [this] { model_.openMicrophoneSettings(); }});

    const bool bridge = model_.bridgeInstalled();
    // The row passes only when the bridge is installed and virtual devices are supported. On
    // failure, bridge picks the text: installed but unsupported gives the older-driver message,
    // and not installed gives the missing-driver one.
    check(Check::driver, bridge && model_.virtualDevicesSupported(),
          "The TOLVI Audio Bridge driver is installed.",
          bridge
              ? "An older TOLVI Audio Bridge driver is installed. Run the TOLVI Router installer again to "
                "make your own virtual devices."
              : "The TOLVI Audio Bridge driver is missing, so other apps cannot hear TOLVI Router. Run the "
                "TOLVI Router installer again.");

    // processTapsAvailable is a static call that is not tied to any connected signal, so this row
    // is only re-evaluated when another signal triggers refresh.
    check(Check::appInputs, RouterModel::processTapsAvailable(),
          "Apps can be added as inputs. The first time, macOS asks to let TOLVI Router record what your Mac "
          "plays: allow it.",
          "Adding apps as inputs needs macOS 14.2 or later; microphones and other inputs work.");

    // This row always passes and only informs, so its empty fix is never used.
    check(Check::menuBar, true,
          "Closing the window keeps routing running in the menu bar, where you can also open TOLVI Router "
          "at login.",
          {});
}

} // namespace router

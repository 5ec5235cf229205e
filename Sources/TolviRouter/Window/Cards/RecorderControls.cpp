/*
 * Builds the foot of a recorder's card from two rows: the clock with the record, pause, resume and
 * stop buttons, then the folder with Change… and Show file. Every button click goes to the model
 * with `output_`, the id that the latest refresh() stored, so the buttons always act on the output
 * last reported. refresh() shows the button set that fits the recorder's state and rewrites the
 * folder text only when the model's folder differs from the one last shown.
 */
#include "Cards/RecorderControls.h"

#include "Controls/Button.h"
#include "DesktopServices.h"
#include "Look/PlainText.h"
#include "Look/TabularLabel.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"
#include "RouterModel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace router {

using audiocore::RecorderState;

namespace {

// Every button here is small. An empty symbol leaves a title-only button, because Button draws a
// symbol only when its name is not empty.
Button* smallButton(const QString& title, const QString& symbol = {}) {
    auto* button = new Button(title);
    button->setSize(Button::Size::small);
    button->setSymbol(symbol);
    return button;
}

// Record and Resume share this red prominent look; Pause and Stop keep the plain small look.
Button* recordStyle(Button* button) {
    button->setKind(Button::Kind::prominent);
    button->setTint(Theme::Tone::red);
    return button;
}

} // namespace

RecorderControls::RecorderControls(RouterModel& model, const DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , desktop_(desktop)
    , clock_(new TabularLabel)
    , record_(recordStyle(smallButton(QStringLiteral("Record"), QStringLiteral("record.circle.fill"))))
    , pause_(smallButton({}, QStringLiteral("pause.fill")))
    , resume_(recordStyle(smallButton(QStringLiteral("Resume"), QStringLiteral("record.circle"))))
    , stop_(smallButton({}, QStringLiteral("stop.fill")))
    , folder_(new TextLabel({}, Theme::caption(), Theme::Tone::secondary))
    , change_(smallButton(QStringLiteral("Change…")))
    , showFile_(smallButton(QStringLiteral("Show file"))) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(8);
    clock_->setFont(Theme::font(15, QFont::Medium));
    // The clock reads "0:00:00" before the first report arrives.
    clock_->setText(clock(0));
    controls->addWidget(clock_, 0, Qt::AlignVCenter);
    // The stretch pushes the four buttons to the right edge and leaves the clock alone on the
    // left.
    controls->addStretch(1);
    // The buttons are added once. refresh() only toggles which ones are visible, so the row is
    // never rebuilt.
    for (Button* button : {record_, pause_, resume_, stop_})
        controls->addWidget(button, 0, Qt::AlignVCenter);
    stack->addLayout(controls);

    auto* where = new QHBoxLayout;
    where->setSpacing(6);
    // Middle elision keeps both the start of a long path and its last folder in view.
    folder_->setElideMode(Qt::ElideMiddle);
    // The ignored width lets the label shrink below its text so that Change… and Show file keep
    // their room; the text is then elided to fit.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    where->addWidget(folder_, 1, Qt::AlignVCenter);
    where->addWidget(change_, 0, Qt::AlignVCenter);
    where->addWidget(showFile_, 0, Qt::AlignVCenter);
    stack->addLayout(where);

    // Pause and Stop carry only symbols, so Button::setHelp makes this text their tooltip and
    // their accessible name.
    pause_->setHelp(QStringLiteral("Pause"));
    stop_->setHelp(QStringLiteral("Stop"));
    // These stay hidden until refresh() reports a state that needs them; an idle recorder shows
    // only Record.
    for (Button* button : {pause_, resume_, stop_, showFile_})
        button->hide();

    // Each lambda reads `output_` at click time, not when it is connected.
    connect(record_, &QPushButton::clicked, this, [this] { model_.record(output_); });
    connect(pause_, &QPushButton::clicked, this, [this] { model_.pauseRecording(output_); });
    connect(resume_, &QPushButton::clicked, this, [this] { model_.resumeRecording(output_); });
    connect(stop_, &QPushButton::clicked, this, [this] { model_.stopRecording(output_); });
    // The chooser runs an event loop of its own: it starts once the click has been handled, so that
    // nothing taken down meanwhile (this card, when its recorder goes) is still inside that handler.
    connect(change_, &QPushButton::clicked, this, [this] {
        // The queued call's context and capture are the model, not this widget, so the chooser
        // still opens after the controls have been deleted.
        QMetaObject::invokeMethod(
            &model_, [&model = model_] { model.chooseFolder(); }, Qt::QueuedConnection);
    });
    connect(showFile_, &QPushButton::clicked, this, [this] {
        // The map is checked again at click time, and nothing happens when this output has no
        // finished recording.
        const auto file = model_.lastRecording().find(output_);
        if (file != model_.lastRecording().end())
            desktop_.revealFile(file->second);
    });
}

// Worked example: 3725.9 truncates to 3725, which gives hours 1, minutes 62 − 60 = 2 and seconds
// 5, so "1:02:05". NaN, infinities, zero and negatives all give 0.
QString RecorderControls::clock(double seconds) {
    // Beyond a century of recording the count stops growing rather than overflowing.
    const int64_t s =
        std::isfinite(seconds) && seconds > 0 ? int64_t(std::min(seconds, 100.0 * 365 * 24 * 3600)) : 0;
    const int64_t hours = s / 3600;
    // Hours are subtracted from the whole minutes, so minutes stay in 0–59 while hours grow
    // without a cap.
    const int64_t minutes = s / 60 - hours * 60;
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(hours),
                             static_cast<long long>(minutes), static_cast<long long>(s % 60));
}

// Both paths are normalised lexically, with no disk access, so "." and ".." components do not
// defeat the comparison.
QString RecorderControls::folderText(const std::filesystem::path& folder, const std::filesystem::path& home) {
    const std::filesystem::path normal = folder.lexically_normal();
    const std::filesystem::path base = home.lexically_normal();
    // Inside the home folder by whole components: /home/ann2 is not inside /home/ann.
    const auto relative = normal.lexically_relative(base);
    // Example: /home/ann/Music under home /home/ann gives "Music", which reads "~/Music". An empty
    // home, an empty relative path (another root) or one starting with ".." falls through to the
    // full path.
    if (!home.empty() && !relative.empty() && *relative.begin() != "..") {
        // The folder is the home folder itself.
        if (relative == ".")
            return QStringLiteral("~");
        return QStringLiteral("~/") + QString::fromStdString(relative.string());
    }
    // The fallback shows the folder as given, not in its normalised form.
    return QString::fromStdString(folder.string());
}

// Example: a paused report turns the clock secondary, shows Resume and Stop, hides Record and
// Pause, and greys out Change….
void RecorderControls::refresh(const audiocore::MixOutputStatus& output) {
    output_ = output.id;
    const RecorderState state = output.recording;
    clock_->setText(clock(output.recordedSeconds));
    clock_->setColor(state == RecorderState::recording ? Theme::Tone::red : Theme::Tone::secondary);

    record_->setVisible(state == RecorderState::idle);
    // Record stays visible but is disabled while the output has no sources.
    record_->setEnabled(!output.sources.empty());
    pause_->setVisible(state == RecorderState::recording);
    resume_->setVisible(state == RecorderState::paused);
    stop_->setVisible(state != RecorderState::idle);

    // The empty-text test makes the first refresh fill the label even when the model's folder
    // equals the default-constructed `shownFolder_`.
    if (model_.folder() != shownFolder_ || folder_->text().isEmpty()) {
        shownFolder_ = model_.folder();
        folder_->setText(folderText(shownFolder_, QDir::homePath().toStdString()));
        // The tooltip holds the full path, without the "~" or the elision that the label may show.
        folder_->setToolTip(asToolTip(QString::fromStdString(shownFolder_.string())));
    }
    // The folder can be changed only while idle; during recording or a pause, Change… is greyed
    // out.
    change_->setEnabled(state == RecorderState::idle);
    // Show file appears only when the recorder is idle and the model holds a finished recording
    // for this output.
    showFile_->setVisible(state == RecorderState::idle && model_.lastRecording().count(output.id) > 0);
}

} // namespace router

/*
 * Switches the button's symbol, tint and help text between muted and unmuted. setMuted re-applies
 * only on a real change, and the constructor applies once, so the unmuted look shows from the
 * start.
 */
#include "Controls/MuteButton.h"

#include "Look/Theme.h"

namespace router {

MuteButton::MuteButton(QWidget* parent)
    : Button({}, parent) {
    setKind(Kind::borderless);
    setSymbolPoints(13);
    setFixedWidth(20);
    apply();
}

void MuteButton::setMuted(bool muted) {
    if (muted_ == muted)
        return;
    muted_ = muted;
    apply();
}

void MuteButton::apply() {
    setSymbol(muted_ ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    setTint(muted_ ? Theme::Tone::red : Theme::Tone::secondary);
    setHelp(muted_ ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
}

} // namespace router

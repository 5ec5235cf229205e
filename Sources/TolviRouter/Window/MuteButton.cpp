/*
 * A borderless 20-wide speaker button whose symbol, tint and help text follow the muted flag,
 * recomputed when the flag or the palette changes.
 */
#include "MuteButton.h"

#include "Theme.h"

#include <QEvent>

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
    setTint(muted_ ? Theme::red(palette()) : Theme::secondaryLabel(palette()));
    setHelp(muted_ ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
}

void MuteButton::changeEvent(QEvent* event) {
    // The tint is read from the palette when apply() runs, so a light or dark switch has to
    // reapply it.
    if (event->type() == QEvent::PaletteChange)
        apply();
    Button::changeEvent(event);
}

} // namespace router

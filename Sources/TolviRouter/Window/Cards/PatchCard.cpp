#include "Cards/PatchCard.h"

#include "Cards/CardMenuButton.h"
#include "Cards/ChannelMenu.h"
#include "Controls/LevelMeter.h"
#include "Controls/MuteButton.h"
#include "Controls/VolumeSlider.h"
#include "Look/AppOrSymbolIcon.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace router {

PatchCard::PatchCard(QWidget* grip, QWidget* parent)
    : CardFrame(parent)
    , icon_(new AppOrSymbolIcon)
    , title_(new TextLabel({}, Theme::bodyMedium()))
    , subtitle_(new TextLabel({}, Theme::caption(), Theme::Tone::secondary))
    , mute_(new MuteButton)
    , menu_(new CardMenuButton)
    , meter_(new LevelMeter)
    , slider_(new VolumeSlider) {
    QVBoxLayout* stack = contentLayout();
    stack->setSpacing(7);

    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    if (grip)
        row->addWidget(grip, 0, Qt::AlignVCenter);
    icon_->setFixedSize(26, 26);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    for (TextLabel* label : {title_, subtitle_}) {
        label->setElideMode(Qt::ElideRight);
        label->setWholeTextAsToolTip(true); // a long name can be read there
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        titles->addWidget(label);
    }
    row->addLayout(titles, 1);
    row->addSpacing(4); // the flexible space between the texts and the buttons: at least 4 points
    row->addWidget(mute_, 0, Qt::AlignVCenter);
    row->addWidget(menu_, 0, Qt::AlignVCenter);
    stack->addLayout(row);

    meter_->setFixedHeight(6);
    stack->addWidget(meter_);
    stack->addWidget(slider_);

    connect(mute_, &QPushButton::clicked, this, [this] { toggleMute(); });
    connect(slider_, &VolumeSlider::gainSet, this, [this](double db) { setGain(db); });
    menu_->setBuilder([this](QMenu& menu) { buildMenu(menu); });
}

QString PatchCard::withChannelBadge(const QString& base, bool connected, std::span<const int> channels) {
    if (connected) {
        if (const auto badge = channelBadge(channels))
            return *badge + QStringLiteral(" \u00B7 ") + base;
    }
    return base;
}

void PatchCard::setTitle(const QString& title) {
    title_->setText(title);
    if (accessibleName() != title) // told to assistive technology only when it changes
        setAccessibleName(title);
}

void PatchCard::setSubtitle(const QString& subtitle, bool warns) {
    subtitle_->setText(subtitle);
    subtitle_->setColor(warns ? Theme::Tone::orange : Theme::Tone::secondary);
}

void PatchCard::setReorderOpacity(qreal opacity) {
    if (reorderOpacity_ == opacity)
        return;
    reorderOpacity_ = opacity;
    applyOpacity();
}

void PatchCard::setOwnOpacity(qreal opacity) {
    if (ownOpacity_ == opacity)
        return;
    ownOpacity_ = opacity;
    applyOpacity();
}

void PatchCard::applyOpacity() {
    const qreal opacity = cardOpacity();
    if (opacity >= 1.0) {
        // An opaque card draws straight onto the window, as cheaply as it can.
        if (opacity_) {
            setGraphicsEffect(nullptr); // deletes the effect
            opacity_ = nullptr;
            meter_->setAttribute(Qt::WA_OpaquePaintEvent, true);
        }
        return;
    }
    if (!opacity_) {
        // Drawn through the effect, the meter must not leave its backdrop to the widgets behind it: the
        // effect renders the card into a picture of its own, which has no such widgets.
        meter_->setAttribute(Qt::WA_OpaquePaintEvent, false);
        opacity_ = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(opacity_);
    }
    opacity_->setOpacity(opacity);
}

} // namespace router

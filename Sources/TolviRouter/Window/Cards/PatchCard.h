// What the input and output cards share: the card frame holding the top row (the reorder grip, the
// icon, the title over the subtitle, the mute button and the "…" menu), the level meter and the volume
// slider, and the card's opacity.
//
// The top row keeps its height whatever the texts say: a long name is cut with "…" rather than pushing
// the buttons out of the card.
#pragma once

#include "Look/CardFrame.h"

#include <span>

class QGraphicsOpacityEffect;
class QMenu;

namespace router {

class AppOrSymbolIcon;
class CardMenuButton;
class LevelMeter;
class MuteButton;
class TextLabel;
class VolumeSlider;

class PatchCard : public CardFrame {
    Q_OBJECT

public:
    // While the card is dragged by its grip it is drawn at 0.5; this multiplies the card's own opacity.
    void setReorderOpacity(qreal opacity);
    // The opacity the card is drawn at now: its own times the reorder opacity. Whatever the window draws
    // on the card's behalf (its port dot) is drawn at the same.
    qreal cardOpacity() const { return ownOpacity_ * reorderOpacity_; }

    AppOrSymbolIcon* icon() const { return icon_; }
    TextLabel* titleLabel() const { return title_; }
    TextLabel* subtitleLabel() const { return subtitle_; }
    MuteButton* muteButton() const { return mute_; }
    CardMenuButton* menuButton() const { return menu_; }
    LevelMeter* meter() const { return meter_; }
    VolumeSlider* volumeSlider() const { return slider_; }

    // A status under a title, with the channel badge before it ("Ch 3–4 · Device") while the card's
    // source or output is connected and uses other channels than the default pair.
    static QString withChannelBadge(const QString& base, bool connected, std::span<const int> channels);

protected:
    PatchCard(QWidget* grip, QWidget* parent);

    void setTitle(const QString& title);
    // In the secondary label colour, or orange when it `warns`.
    void setSubtitle(const QString& subtitle, bool warns);
    void setOwnOpacity(qreal opacity);

    // Fills the card's menu as it opens.
    virtual void buildMenu(QMenu& menu) = 0;
    // The mute button was pressed.
    virtual void toggleMute() = 0;
    // The user set this gain on the slider.
    virtual void setGain(double db) = 0;

private:
    void applyOpacity();

    AppOrSymbolIcon* icon_;
    TextLabel* title_;
    TextLabel* subtitle_;
    MuteButton* mute_;
    CardMenuButton* menu_;
    LevelMeter* meter_;
    VolumeSlider* slider_;
    QGraphicsOpacityEffect* opacity_ = nullptr; // only while the card is not drawn opaque
    qreal ownOpacity_ = 1.0;
    qreal reorderOpacity_ = 1.0;
};

} // namespace router

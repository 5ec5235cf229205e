// The speaker button of a card: a red crossed-out speaker while muted ("Unmute"), a speaker with waves
// in the secondary colour otherwise ("Mute"). Pressing it emits clicked(); the card decides what that does.
#pragma once

#include "Controls/Button.h"

namespace router {

class MuteButton : public Button {
    Q_OBJECT

public:
    explicit MuteButton(QWidget* parent = nullptr);

    void setMuted(bool muted);
    bool muted() const { return muted_; }

private:
    void apply();

    bool muted_ = false;
};

} // namespace router

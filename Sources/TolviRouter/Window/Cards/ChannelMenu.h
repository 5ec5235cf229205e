// The device channels a source or an output uses: the short badge in a card's subtitle and the
// "Channels" submenu of its card menu.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class QMenu;

namespace router {

// "Ch 3" for one channel, "Ch 3–4" for a pair (the first two in list order), none for the engine's
// default pair [0, 1] or an empty list. Channels are 0-based, the badge counts from 1.
std::optional<QString> channelBadge(std::span<const int> channels);

struct ChannelChoice {
    QString label;             // "Channels 1–2 (stereo)", "Channel 3 (mono)"
    std::vector<int> channels; // 0-based

    friend bool operator==(const ChannelChoice&, const ChannelChoice&) = default;
};

// The stereo pairs that start at even channels, then, with `includeMono`, every single channel. Empty for
// a device with fewer than two channels.
std::vector<ChannelChoice> channelChoices(int count, bool includeMono);

class ChannelMenu {
public:
    // Appends the "Channels" submenu to `menu`, ticking the choice equal to `current` (an empty `current`
    // is the default pair [0, 1]); picking an item calls `choose` with its channels. Appends nothing and
    // returns null when there is nothing to choose.
    static QMenu* add(QMenu& menu, int count, std::span<const int> current, bool includeMono,
                      std::function<void(std::vector<int>)> choose);
};

} // namespace router

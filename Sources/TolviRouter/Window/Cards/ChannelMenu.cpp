/*
 * Turns 0-based channel lists into the 1-based texts a card shows, and builds its Channels
 * submenu. channelChoices lists the pickable sets for a channel count, ChannelMenu::add turns them
 * into ticked items that pass a pick to the caller's callback, and channelBadge makes the
 * subtitle's short form.
 */
#include "Cards/ChannelMenu.h"

#include "Look/TickColumnStyle.h"

#include <QMenu>

#include <algorithm>

namespace router {

namespace {

const QChar kEnDash(0x2013);

} // namespace

std::optional<QString> channelBadge(std::span<const int> channels) {
    if (channels.empty())
        return std::nullopt;
    if (channels.size() == 1)
        return QStringLiteral("Ch %1").arg(channels[0] + 1);
    // The size check means [0, 1, 2] still gets a badge, "Ch 1–2", from its first two channels.
    if (channels[0] == 0 && channels[1] == 1 && channels.size() == 2)
        return std::nullopt;
    return QStringLiteral("Ch %1%2%3").arg(channels[0] + 1).arg(kEnDash).arg(channels[1] + 1);
}

std::vector<ChannelChoice> channelChoices(int count, bool includeMono) {
    std::vector<ChannelChoice> choices;
    if (count < 2)
        return choices;
    // Pairs start at even channels only: with 5 channels this gives 1–2 and 3–4, and channel 5 is
    // offered only as mono.
    for (int i = 0; i + 1 < count; i += 2)
        choices.push_back(
            {QStringLiteral("Channels %1%2%3 (stereo)").arg(i + 1).arg(kEnDash).arg(i + 2), {i, i + 1}});
    if (includeMono) {
        for (int c = 0; c < count; ++c)
            choices.push_back({QStringLiteral("Channel %1 (mono)").arg(c + 1), {c}});
    }
    return choices;
}

QMenu* ChannelMenu::add(QMenu& menu, int count, std::span<const int> current, bool includeMono,
                        std::function<void(std::vector<int>)> choose) {
    const std::vector<ChannelChoice> choices = channelChoices(count, includeMono);
    if (choices.empty())
        return nullptr;
    // Compared as whole vectors, so a current of [1, 2] matches no choice and leaves every item
    // unticked.
    const std::vector<int> effective =
        current.empty() ? std::vector<int>{0, 1} : std::vector<int>(current.begin(), current.end());
    QMenu* submenu = menu.addMenu(QStringLiteral("Channels"));
    for (const ChannelChoice& choice : choices) {
        QAction* item =
            submenu->addAction(TickColumnStyle::itemLabel(choice.label, choice.channels == effective));
        // Items are told apart by their label, whatever their tick.
        item->setObjectName(choice.label);
        // The submenu is the context, so the connection ends with it; each lambda holds its own
        // copy of choose and of its channels.
        QObject::connect(item, &QAction::triggered, submenu,
                         [choose, channels = choice.channels] { choose(channels); });
    }
    return submenu;
}

} // namespace router

/*
 * Turns the engine snapshot into the patch bay's cable entries and answers per-cable questions: a
 * source's colour from the stored colour indices, and whether a cable's source or output is muted.
 */
#include "PatchBay/CableList.h"

#include "Look/CableColors.h"

#include <algorithm>

namespace router {

QColor sourceColor(const std::map<audiocore::Uuid, int64_t>& colors, const audiocore::Uuid& source) {
    const auto it = colors.find(source);
    const int64_t index = it == colors.end() ? 0 : it->second;
    // A stored patch may bring any whole number; reduce it before it meets an int.
    return cableColor(int(index < 0 ? 0 : index % 8));
}

bool isMuted(const audiocore::MixSnapshot& snapshot, const Cable& cable) {
    const auto source = std::find_if(snapshot.sources.begin(), snapshot.sources.end(),
                                     [&](const auto& s) { return s.id == cable.source; });
    if (source != snapshot.sources.end() && source->muted)
        return true;
    const auto output = std::find_if(snapshot.outputs.begin(), snapshot.outputs.end(),
                                     [&](const auto& o) { return o.id == cable.output; });
    return output != snapshot.outputs.end() && output->muted;
}

std::vector<CableEntry> cableList(const audiocore::MixSnapshot& snapshot,
                                  const std::map<audiocore::Uuid, int64_t>& colors) {
    std::vector<CableEntry> cables;
    for (const auto& output : snapshot.outputs) {
        if (output.sources.empty())
            continue;
        // Sources are walked in the snapshot's order and kept only if the output lists them, so an
        // id listed by the output that the snapshot lacks yields no cable.
        for (const auto& source : snapshot.sources) {
            if (!output.sources.count(source.id))
                continue;
            cables.push_back(
                {{source.id, output.id}, sourceColor(colors, source.id), source.muted || output.muted});
        }
    }
    return cables;
}

} // namespace router

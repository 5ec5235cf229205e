// The cables the patch bay draws, worked out from the engine's snapshot: one per connection, in the
// order of the outputs and, within an output, of the sources, each in its source's colour and faded
// while either end is muted.
#pragma once

#include "PatchBay/Cable.h"

#include <MixSnapshot.h>
#include <Uuid.h>

#include <QColor>

#include <cstdint>
#include <map>
#include <vector>

namespace router {

struct CableEntry {
    Cable cable;
    QColor color;
    bool muted = false;

    friend bool operator==(const CableEntry&, const CableEntry&) = default;
};

// The cable colour of a source: entry (index mod 8) of the cable colours; a source without an index
// takes colour 0.
QColor sourceColor(const std::map<audiocore::Uuid, int64_t>& colors, const audiocore::Uuid& source);

// Whether either end of `cable` is muted: the first source with its source's id decides, else the first
// output with its output's id; an end that is not in the snapshot counts as not muted.
bool isMuted(const audiocore::MixSnapshot& snapshot, const Cable& cable);

// Every connection of `snapshot` whose source is listed among its sources. Connections to a source the
// snapshot does not list are left out.
std::vector<CableEntry> cableList(const audiocore::MixSnapshot& snapshot,
                                  const std::map<audiocore::Uuid, int64_t>& colors);

} // namespace router

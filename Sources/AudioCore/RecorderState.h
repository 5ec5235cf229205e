// The state of a recorder output.
#pragma once

namespace audiocore {

enum class RecorderState {
    idle,      // no recording; the writer is detached
    recording, // every mixed block is appended
    paused,    // the writer stays open; blocks are mixed (for the meter) but not appended
};

} // namespace audiocore

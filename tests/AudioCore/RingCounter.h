// Counts the real-time rings that the engine creates and destroys, and makes the next creation fail on
// request. The test executables that use it link with -Wl,--wrap for the cc_ create and destroy
// functions, so the engine's calls pass through here without any hook in the engine itself.
#pragma once

#include <cstdint>

namespace ringcount {

// Rings created and not yet destroyed.
int liveCaptureRings();
int livePlaybackRings();
// The capacity asked for by the latest creation, whether it succeeded or not.
uint64_t lastCaptureCapacity();
uint64_t lastPlaybackCapacity();
// The next creation returns null, as when memory runs out.
void failNextCaptureCreate();
void failNextPlaybackCreate();

} // namespace ringcount

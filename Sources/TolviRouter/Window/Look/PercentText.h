// A gain shown as a percentage beside a volume slider.
#pragma once

#include <QString>

namespace router {

// "Off" at or below -60 dB (silence everywhere in the system), else the linear gain as a whole percent,
// halves rounded away from zero: 0 dB is "100%", -6 dB "50%", +12 dB "398%".
QString percentText(double db);

} // namespace router

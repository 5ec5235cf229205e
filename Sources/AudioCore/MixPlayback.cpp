/*
 * Defines the MixPlayback interface's virtual destructor out of line.
 */
#include "MixPlayback.h"

namespace audiocore {

MixPlayback::~MixPlayback() = default;

} // namespace audiocore

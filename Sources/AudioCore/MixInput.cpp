#include "MixInput.h"

namespace audiocore {

MixInput::~MixInput() = default;

} // namespace audiocore

#include "WavError.h"

#include <utility>

namespace audiocore {

WavError::WavError(std::string description)
    : description_(std::move(description)) {}

} // namespace audiocore

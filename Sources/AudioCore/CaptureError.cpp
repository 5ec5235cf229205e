/*
 * Builds the description once, at construction; ("Tap failed", -50) gives "Tap failed (Core Audio
 * error -50)".
 */
#include "CaptureError.h"

namespace audiocore {

CaptureError::CaptureError(const std::string& message, OSStatus status)
    : description_(status == 0 ? message : message + " (Core Audio error " + std::to_string(status) + ")") {}

} // namespace audiocore

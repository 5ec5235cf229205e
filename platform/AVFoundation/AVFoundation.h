// The AVFoundation stand-in: microphone authorization.
#pragma once

#include <AVFoundation/AVCaptureDevice.h>

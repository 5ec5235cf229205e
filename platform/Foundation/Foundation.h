// The Foundation stand-in: the process and system information, the main bundle, the file manager's
// display names and the scripting facility.
#pragma once

#include <Foundation/NSAppleScript.h>
#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSProcessInfo.h>

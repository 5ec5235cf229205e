// The Foundation stand-in: the process and system information, the main bundle and the file manager's
// display names.
#pragma once

#include <Foundation/NSBundle.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/NSProcessInfo.h>

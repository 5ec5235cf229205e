// The AppKit stand-in: the shared workspace and the launch event. Like the platform's, it brings
// Foundation with it.
#pragma once

#include <AppKit/NSAppleEventManager.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSRunningApplication.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/Foundation.h>

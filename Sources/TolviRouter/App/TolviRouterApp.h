// The program: its entry runs TOLVI Router. A launch while TOLVI Router runs hands over to the running
// program (which shows its window) and ends; one while a program of another session uses the same
// settings file is refused (SingleInstance). Otherwise the simulated Mac starts in this process, the
// delegate starts when the event loop runs, and the program lives until it quits. A quit whose last
// save fails says so on standard error and ends with status 1.
#pragma once

#include "RouterAppDelegate.h"

class QApplication;

namespace shell {

class TolviRouterApp {
public:
    // Runs the program; returns its exit status. `content` makes the window's root view.
    static int main(int argc, char** argv, const ContentFactory& content);

    // The program's look, set once the application exists and before any window: the window's fonts,
    // style and symbols, and the program's icon.
    static void setUp(QApplication& app);
    // The main window's content: the router window.
    static QWidget* content(router::RouterModel& model);
};

} // namespace shell

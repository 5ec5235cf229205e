// TOLVI Router's entry.
#include "TolviRouterApp.h"

// Hands the arguments and the content to TolviRouterApp::main and returns its exit code.
int main(int argc, char** argv) {
    return shell::TolviRouterApp::main(argc, argv, shell::TolviRouterApp::content);
}

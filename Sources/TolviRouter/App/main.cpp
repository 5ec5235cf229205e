// TOLVI Router's entry.
#include "PlaceholderContent.h"
#include "TolviRouterApp.h"

int main(int argc, char** argv) {
    return shell::TolviRouterApp::main(argc, argv, shell::placeholderContent);
}

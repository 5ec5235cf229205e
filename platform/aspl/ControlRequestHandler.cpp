/*
 * Default handler: accepts every client and every I/O start, and ignores removals and stops.
 */
#include <aspl/ControlRequestHandler.h>

namespace aspl {

OSStatus ControlRequestHandler::OnAddClient(const Client&) {
    return noErr;
}
void ControlRequestHandler::OnRemoveClient(const Client&) {}
OSStatus ControlRequestHandler::OnStartIO() {
    return noErr;
}
void ControlRequestHandler::OnStopIO() {}

} // namespace aspl

/*
 * Holds the process-wide UnitServer: installUnitServer sets it and unitServer returns the current
 * one.
 */
#include "UnitServer.h"

#include <InstalledService.h>

namespace audiotoolbox {
namespace {

platform::InstalledService<UnitServer> installed;

} // namespace

void installUnitServer(std::shared_ptr<UnitServer> server) {
    installed.install(std::move(server));
}

std::shared_ptr<UnitServer> unitServer() {
    return installed.get();
}

} // namespace audiotoolbox

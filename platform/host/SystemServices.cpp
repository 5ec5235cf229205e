/*
 * Ties the simulated Mac's services to the host's lifetime. The constructor makes the
 * administrator prompt, and makes the audio server's job only when the root is not empty. start()
 * installs the tools, starts the job and installs the prompt. stop() undoes both, and the
 * destructor calls it.
 */
#include "SystemServices.h"

#include "SystemTools.h"

#include <utility>

namespace host {

SystemServices::SystemServices(std::filesystem::path root,
                               foundation::AdministratorAuthority::Answer administrator,
                               std::function<void()> restartAudioServer)
    : root_(std::move(root))
    , prompt_(std::make_shared<AdministratorPrompt>(administrator)) {
    if (!root_.empty())
        job_ = std::make_unique<AudioServerJob>(root_, std::move(restartAudioServer));
}

SystemServices::~SystemServices() {
    // A host that was never started returns early here, since started_ is still false.
    stop();
}

void SystemServices::start() {
    started_ = true;
    if (job_) {
        SystemTools::install(root_);
        job_->start();
    }
    foundation::installAdministratorAuthority(prompt_);
}

void SystemServices::stop() {
    // Once: a later host may have installed its own prompt since.
    if (!std::exchange(started_, false))
        return;
    foundation::installAdministratorAuthority(nullptr);
    if (job_)
        job_->stop();
}

} // namespace host

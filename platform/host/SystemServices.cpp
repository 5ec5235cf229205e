#include "SystemServices.h"

#include "SystemTools.h"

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
    stop();
}

void SystemServices::start() {
    if (job_) {
        SystemTools::install(root_);
        job_->start();
    }
    foundation::installAdministratorAuthority(prompt_);
}

void SystemServices::stop() {
    foundation::installAdministratorAuthority(nullptr);
    if (job_)
        job_->stop();
}

} // namespace host

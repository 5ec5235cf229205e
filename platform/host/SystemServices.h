// The simulated Mac's system services outside the audio server: the administrator prompt, and with a
// file-system root its command-line tools and launchd's job for the audio server. The host starts them
// with itself; tests and demos reach their controls through Host::system().
#pragma once

#include "AdministratorPrompt.h"
#include "AudioServerJob.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace host {

class SystemServices {
public:
    // No root: only the administrator prompt.
    SystemServices(std::filesystem::path root, foundation::AdministratorAuthority::Answer administrator,
                   std::function<void()> restartAudioServer);
    ~SystemServices();
    SystemServices(const SystemServices&) = delete;
    SystemServices& operator=(const SystemServices&) = delete;

    // Installs the tools, starts the audio server's job and installs the administrator prompt.
    void start();
    // Uninstalls the prompt and stops the job. Idempotent.
    void stop();

    AdministratorPrompt& administratorPrompt() { return *prompt_; }
    // Null without a root.
    AudioServerJob* audioServerJob() { return job_.get(); }

private:
    const std::filesystem::path root_;
    const std::shared_ptr<AdministratorPrompt> prompt_;
    std::unique_ptr<AudioServerJob> job_;
    bool started_ = false;
};

} // namespace host

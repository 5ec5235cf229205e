// The simulated Mac's administrator password prompt, which scripts with administrator privileges ask.
// No one types here: the prompt answers as the world (or a test) says, and remembers what it showed.
#pragma once

#include <Foundation/NSAppleScript.h>

#include <mutex>
#include <string>
#include <vector>

namespace host {

class AdministratorPrompt : public foundation::AdministratorAuthority {
public:
    explicit AdministratorPrompt(Answer answer)
        : answer_(answer) {}

    Answer authorize(const std::string& prompt) override;

    // --- Controls ---
    void setAnswer(Answer answer);
    // The prompt texts shown so far, oldest first.
    std::vector<std::string> shown() const;

private:
    mutable std::mutex mutex_;
    Answer answer_;                  // guarded by mutex_
    std::vector<std::string> shown_; // guarded by mutex_
};

} // namespace host

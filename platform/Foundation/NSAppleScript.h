// The scripting facility, for the one kind of script applications hand it here: running a shell
// command, optionally with administrator privileges.
//
//   do shell script "<command>" [with prompt "<text>"] [with administrator privileges]
//
// The two clauses may come in either order, each at most once. String literals take the escapes \" \\ \n
// \r and \t. The command runs with /bin/sh -c, synchronously on the calling thread; its standard output
// is the result. With administrator privileges the administrator prompt installed in the process (the
// simulated host's) is asked first, showing the prompt text; the command runs only when an
// administrator approved. Without an installed prompt no administrator can approve.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <optional>
#include <string>

// Keys of the error record: the error number (a CFNumber) and its message (a CFString).
extern const CFStringRef NSAppleScriptErrorNumber;
extern const CFStringRef NSAppleScriptErrorMessage;

// Error numbers of the record besides a command's own non-zero exit status.
enum : long {
    NSAppleScriptUserCanceledError = -128,          // the user cancelled the password prompt
    NSAppleScriptAuthorizationFailedError = -60005, // no administrator approved
    NSAppleScriptCommandCouldNotRunError = -10004,  // the shell could not be started
};

class NSAppleScript {
public:
    // Compiles the source text; null when it is not a script this facility can run.
    static std::unique_ptr<NSAppleScript> withSource(const std::string& source);

    // Runs the script. Returns the command's standard output without its last line break; on failure
    // none, and `errorInfo` (when not null) receives a new error record that the caller releases. A
    // command that exits with a non-zero status fails with that status as the number and its standard
    // error (without the last line break) as the message.
    std::optional<std::string> executeAndReturnError(CFDictionaryRef* errorInfo) const;

    const std::string& command() const { return command_; }
    const std::optional<std::string>& prompt() const { return prompt_; }
    bool withAdministratorPrivileges() const { return administrator_; }

private:
    NSAppleScript() = default;

    std::string command_;
    std::optional<std::string> prompt_;
    bool administrator_ = false;
};

namespace foundation {

// The system's administrator prompt: asks for an administrator's name and password.
class AdministratorAuthority {
public:
    enum class Answer { approved, cancelled, failed };
    virtual ~AdministratorAuthority() = default;
    // Blocks until the prompt is answered. `prompt` is the script's prompt text; empty for none.
    virtual Answer authorize(const std::string& prompt) = 0;
};

// Installs the prompt that scripts with administrator privileges ask; null uninstalls it.
void installAdministratorAuthority(std::shared_ptr<AdministratorAuthority> authority);

} // namespace foundation

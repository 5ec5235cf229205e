/*
 * Implements a scripting facility that accepts only one statement, `do shell script "…"`,
 * optionally followed by `with prompt "…"` and `with administrator privileges`, and runs the
 * command through /bin/sh. withSource parses the text into command_, prompt_ and administrator_.
 * executeAndReturnError asks the installed AdministratorAuthority first when administrator_ is
 * set, then spawns the shell and turns its exit status and output into either a result string or
 * an error dictionary. The authority is a process-wide InstalledService that
 * installAdministratorAuthority replaces; when none is installed, administrator requests fail
 * authorization.
 */
#include <Foundation/NSAppleScript.h>

#include <CoreFoundation/CFRef.h>
#include <InstalledService.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

const CFStringRef NSAppleScriptErrorNumber = CFSTR("NSAppleScriptErrorNumber");
const CFStringRef NSAppleScriptErrorMessage = CFSTR("NSAppleScriptErrorMessage");

namespace {

platform::InstalledService<foundation::AdministratorAuthority> authority;

// A small reader of the one statement this facility understands.
class Parser {
public:
    explicit Parser(const std::string& text)
        : text_(text) {}

    // Skips white space, then matches w as a prefix. If text remains after a failed match, the
    // position stays just past the skipped space.
    bool word(std::string_view w) {
        skipSpace();
        // Returns nonzero when fewer than w.size() characters remain, so a partial word at the end
        // never matches.
        if (text_.compare(pos_, w.size(), w) != 0)
            return false;
        const size_t end = pos_ + w.size();
        // A whole word only: "scripts" is not "script".
        if (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_'))
            return false;
        pos_ = end;
        return true;
    }

    // Reads a double-quoted string that accepts only the escapes \", \\, \n, \r and \t. On failure
    // the position is left partway through, and callers give up the parse.
    std::optional<std::string> literal() {
        skipSpace();
        if (pos_ >= text_.size() || text_[pos_] != '"')
            return std::nullopt;
        std::string out;
        for (++pos_; pos_ < text_.size(); ++pos_) {
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character leaves the literal unterminated.
            if (++pos_ >= text_.size())
                return std::nullopt;
            switch (text_[pos_]) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                return std::nullopt; // an escape the language does not have
            }
        }
        return std::nullopt; // unterminated
    }

    bool atEnd() {
        skipSpace();
        return pos_ == text_.size();
    }

private:
    void skipSpace() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }

    // Only a reference is held, so the parsed string must outlive the Parser; in withSource,
    // source does.
    const std::string& text_;
    size_t pos_ = 0;
};

// Builds an error dictionary holding the number and, when cf::string yields a string, the message.
// The mutable dictionary's ownership passes to the returned Ref through release().
cf::Ref<CFDictionaryRef> errorRecord(long number, const std::string& message) {
    cf::Ref<CFMutableDictionaryRef> info(CFDictionaryCreateMutable(nullptr, 2, &kCFTypeDictionaryKeyCallBacks,
                                                                   &kCFTypeDictionaryValueCallBacks));
    cf::Ref<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberLongType, &number));
    CFDictionarySetValue(info.get(), NSAppleScriptErrorNumber, n.get());
    if (cf::Ref<CFStringRef> text = cf::string(message))
        CFDictionarySetValue(info.get(), NSAppleScriptErrorMessage, text.get());
    return cf::Ref<CFDictionaryRef>(info.release());
}

// Removes one trailing '\n' only, so "a\n\n" becomes "a\n".
std::string withoutLastLineBreak(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

struct ShellResult {
    int status = -1; // the exit status; -1 when the shell did not run or ended by a signal
    std::string out;
    std::string err;
    std::string failure; // why the shell could not be run
};

// Runs `/bin/sh -c command` and collects both output streams, reading them together so that neither
// pipe can fill up and stall the child.
ShellResult runShell(const std::string& command) {
    ShellResult result;
    int outPipe[2], errPipe[2];
    // With O_CLOEXEC the pipes reach the child only through the dup2 actions, which give it plain
    // descriptors 1 and 2.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.failure = std::strerror(errno);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        result.failure = std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // The child reads standard input from /dev/null instead of the caller's input.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends so that reads see end-of-file once the child exits; if
    // these stayed open, the loop below would never end.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        result.failure = std::strerror(spawned);
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the pipes still open. A closed pipe gets fd -1, which poll ignores.
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    // Retries waitpid when a signal interrupts it, so the child is always reaped.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gets status -1, and a note naming the signal is appended to its
    // error output.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status))
        result.err += "The command was ended by signal " + std::to_string(WTERMSIG(status)) + ".";
    return result;
}

} // namespace

namespace foundation {

void installAdministratorAuthority(std::shared_ptr<AdministratorAuthority> prompt) {
    authority.install(std::move(prompt));
}

} // namespace foundation

std::unique_ptr<NSAppleScript> NSAppleScript::withSource(const std::string& source) {
    Parser p(source);
    // The statement must open with these three words, each as a whole word.
    if (!p.word("do") || !p.word("shell") || !p.word("script"))
        return nullptr;
    std::unique_ptr<NSAppleScript> script(new NSAppleScript);
    auto command = p.literal();
    if (!command)
        return nullptr;
    script->command_ = std::move(*command);
    // Each trailing clause starts with "with", and each option is accepted at most once; a
    // repeated or unknown clause makes withSource return null.
    while (!p.atEnd()) {
        if (!p.word("with"))
            return nullptr;
        if (p.word("prompt") && !script->prompt_) {
            script->prompt_ = p.literal();
            if (!script->prompt_)
                return nullptr;
        } else if (p.word("administrator") && p.word("privileges") && !script->administrator_) {
            script->administrator_ = true;
        } else {
            return nullptr;
        }
    }
    return script;
}

std::optional<std::string> NSAppleScript::executeAndReturnError(CFDictionaryRef* errorInfo) const {
    // When errorInfo is given, the caller receives a dictionary it then owns; the return value is
    // always empty.
    auto fail = [errorInfo](long number, const std::string& message) -> std::optional<std::string> {
        if (errorInfo != nullptr)
            *errorInfo = errorRecord(number, message).release();
        return std::nullopt;
    };
    // Authorization happens before the shell starts. The prompt text is empty when the script has
    // no prompt clause, and an answer other than cancelled or approved counts as an authorization
    // failure.
    if (administrator_) {
        const auto prompt = authority.get();
        const auto answer = prompt ? prompt->authorize(prompt_.value_or(""))
                                   : foundation::AdministratorAuthority::Answer::failed;
        if (answer == foundation::AdministratorAuthority::Answer::cancelled)
            return fail(NSAppleScriptUserCanceledError, "User canceled.");
        if (answer != foundation::AdministratorAuthority::Answer::approved)
            return fail(NSAppleScriptAuthorizationFailedError,
                        "The administrator user name or password was incorrect.");
    }
    ShellResult result = runShell(command_);
    if (!result.failure.empty())
        return fail(NSAppleScriptCommandCouldNotRunError,
                    "The shell could not be started: " + result.failure);
    // A nonzero exit becomes the error number, or 1 when the shell was ended by a signal; standard
    // error, minus one trailing line break, becomes the message.
    if (result.status != 0)
        return fail(result.status == -1 ? 1 : result.status, withoutLastLineBreak(std::move(result.err)));
    // Standard output is returned minus one trailing line break, so "hello\n" becomes "hello".
    return withoutLastLineBreak(std::move(result.out));
}

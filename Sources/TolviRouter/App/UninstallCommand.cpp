/*
 * Builds the removal as one shell string and wraps it for the scripting facility. Every step ends
 * in "; ", so a step that fails does not stop the ones after it.
 */
#include "UninstallCommand.h"

namespace shell::UninstallCommand {
namespace {

// A tool of the system, by its full path under the root.
std::string tool(const std::filesystem::path& root, const char* path) {
    return shellWord((root / path).string());
}

} // namespace

std::string shellWord(const std::string& text) {
    // For example it's becomes 'it'\''s': the quote closes, an escaped quote follows, and a new
    // quote opens.
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

std::string command(const Plan& plan) {
    const std::filesystem::path& root = plan.systemRoot;
    const std::string quiet = " >/dev/null 2>&1";
    std::string c;
    if (!plan.bundlePath.empty())
        c += "/bin/rm -rf -- " + shellWord(plan.bundlePath) + "; ";
    if (root.empty())
        return c + "true";
    c += tool(root, "usr/sbin/pkgutil") + " --forget " + appReceipt + quiet + "; ";
    if (!plan.driverStays) {
        // head keeps the first process id, so pid is a single word even when pgrep finds several.
        const std::string pgrep = tool(root, "usr/bin/pgrep") + " -x coreaudiod | /usr/bin/head -n 1";
        const std::string killall = tool(root, "usr/bin/killall");
        // Each later step runs only while the audio server's process id is still the one read
        // before killall, so a server that has already restarted is left alone.
        const std::string unchanged = "if [ \"$(" + pgrep + ")\" = \"$pid\" ]; then ";
        c += "/bin/rm -rf -- " + shellWord((root / driverBundle).string()) + "; ";
        c += tool(root, "usr/sbin/pkgutil") + " --forget " + driverReceipt + quiet + "; ";
        c += "pid=$(" + pgrep + "); ";
        c += killall + " coreaudiod" + quiet + "; /bin/sleep 2; ";
        c += unchanged + tool(root, "bin/launchctl") + " kickstart -k system/com.apple.audio.coreaudiod" +
             quiet + "; /bin/sleep 2; fi; ";
        c += unchanged + killall + " -9 coreaudiod" + quiet + "; fi; ";
    }
    return c + "true";
}

// For example a"b\c becomes a\"b\\c, which the script reads back as the exact shell command.
std::string scriptLiteral(const std::string& text) {
    std::string literal;
    for (char c : text) {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return literal;
}

std::string administratorScript(const std::string& command, const std::string& prompt) {
    return "do shell script \"" + scriptLiteral(command) + "\" with prompt \"" + scriptLiteral(prompt) +
           "\" with administrator privileges";
}

} // namespace shell::UninstallCommand

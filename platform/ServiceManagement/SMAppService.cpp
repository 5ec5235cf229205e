/*
 * Manages the program's login item as an XDG autostart desktop entry named after the bundle
 * identifier. status parses the entry's [Desktop Entry] keys and checks them one after another,
 * ending with whether Exec's first argument is this very executable. Registering encodes the Exec
 * command with execValue, which execArguments reads back to the same arguments, and writes the
 * entry through a temporary file that is renamed over it. Failures become CFErrors in the POSIX
 * domain, carrying an errno code and a description.
 */
#include <ServiceManagement/SMAppService.h>

#include <AppKit/NSAppleEventManager.h>
#include <CoreFoundation/CFRef.h>
#include <Foundation/NSBundle.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path ownExecutable() {
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

fs::path configFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // $XDG_CONFIG_HOME counts only when it is absolute; otherwise $HOME/.config is used, or
    // /.config when HOME is unset.
    if (xdg != nullptr && fs::path(xdg).is_absolute())
        return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "/") / ".config";
}

cf::Ref<CFErrorRef> makeError(int code, const std::string& description) {
    const cf::Ref<CFStringRef> text = cf::string(description);
    const void* keys[] = {kCFErrorLocalizedDescriptionKey};
    const void* values[] = {text.get()};
    const cf::Ref<CFDictionaryRef> info(CFDictionaryCreate(nullptr, keys, values, text ? 1 : 0,
                                                           &kCFTypeDictionaryKeyCallBacks,
                                                           &kCFTypeDictionaryValueCallBacks));
    return cf::Ref<CFErrorRef>(CFErrorCreate(nullptr, CFSTR("NSPOSIXErrorDomain"), code, info.get()));
}

// Always returns false, so a caller can return its result directly.
bool fail(CFErrorRef* error, int code, const std::string& description) {
    if (error != nullptr)
        *error = makeError(code, description).release();
    return false;
}

// The value level of a desktop entry: \s \n \t \r \\ stand for a space, the line breaks, a tab and a
// backslash. False for any other escape.
bool unescapeValue(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and makes the whole value
        // unreadable.
        if (++i == in.size())
            return false;
        // For example "a\sb" gives "a b". "a\x" fails, and execArguments then returns no
        // arguments.
        switch (in[i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return false;
        }
    }
    return true;
}

std::string escapeValue(const std::string& in) {
    std::string out;
    for (char c : in) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group; localized variants ("Name[de]") and comments are left out.
std::map<std::string, std::string> readEntry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    // A file that cannot be opened yields no keys, which status treats as a missing Type.
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other group header, such as an action group, ends the section until [Desktop
            // Entry] appears again.
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        // Spaces around the equals sign are dropped: "Exec = app" gives the key Exec and the value
        // app.
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        size_t start = eq + 1;
        while (start < line.size() && line[start] == ' ')
            ++start;
        if (key.find('[') == std::string::npos)
            keys.emplace(key, line.substr(start)); // the first of duplicate keys counts
    }
    return keys;
}

std::vector<std::string> splitList(const std::string& value, char separator) {
    std::vector<std::string> items;
    std::stringstream in(value);
    std::string item;
    // Empty items are dropped, so "GNOME;;KDE;" gives GNOME and KDE.
    while (std::getline(in, item, separator))
        if (!item.empty())
            items.push_back(item);
    return items;
}

// OnlyShowIn and NotShowIn against the desktops that $XDG_CURRENT_DESKTOP names.
bool shownInCurrentDesktop(const std::map<std::string, std::string>& keys) {
    const char* current = std::getenv("XDG_CURRENT_DESKTOP");
    // With XDG_CURRENT_DESKTOP unset no desktop matches. Any entry with OnlyShowIn is then hidden,
    // and NotShowIn never hides one.
    const std::vector<std::string> desktops = splitList(current != nullptr ? current : "", ':');
    auto names = [&](const std::string& key) {
        const auto it = keys.find(key);
        if (it == keys.end())
            return false;
        for (const std::string& listed : splitList(it->second, ';'))
            for (const std::string& desktop : desktops)
                if (listed == desktop)
                    return true;
        return false;
    };
    // OnlyShowIn=GNOME; passes under XDG_CURRENT_DESKTOP=ubuntu:GNOME and hides the entry under
    // KDE.
    if (keys.count("OnlyShowIn") != 0 && !names("OnlyShowIn"))
        return false;
    return !names("NotShowIn");
}

bool isExecutableFile(const fs::path& path) {
    return fs::is_regular_file(path) && access(path.c_str(), X_OK) == 0;
}

// TryExec names a program that must be installed: a path, or a name looked up in $PATH.
bool tryExecPresent(const std::string& program) {
    // A name with a slash is tested as written, so a relative one is resolved against the working
    // folder.
    if (program.find('/') != std::string::npos)
        return isExecutableFile(program);
    const char* path = std::getenv("PATH");
    for (const std::string& folder : splitList(path != nullptr ? path : "", ':'))
        if (isExecutableFile(fs::path(folder) / program))
            return true;
    return false;
}

bool isThisProgram(const std::string& program) {
    std::error_code error;
    // fs::equivalent matches the same file through any path or symlink; a missing file or other
    // error gives false.
    return fs::equivalent(program, ownExecutable(), error);
}

std::string programName() {
    const auto name = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleName");
    return name.value_or(NSBundle::mainBundle().bundleIdentifier().value_or("Application"));
}

} // namespace

namespace servicemanagement {

fs::path autostartEntryPath() {
    const auto identifier = NSBundle::mainBundle().bundleIdentifier();
    // A slash would place the entry outside the autostart folder, so such an identifier counts as
    // none. For example, org.sample.tool maps to ~/.config/autostart/org.sample.tool.desktop.
    if (!identifier || identifier->empty() || identifier->find('/') != std::string::npos)
        return {};
    return configFolder() / "autostart" / (*identifier + ".desktop");
}

// "\"/opt/My App/app\" --flag %U" gives the arguments /opt/My App/app and --flag. An open quote or
// a bad escape gives no arguments.
std::vector<std::string> execArguments(const std::string& value) {
    std::string text;
    if (!unescapeValue(value, text))
        return {};
    std::vector<std::string> arguments;
    size_t i = 0;
    while (true) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i == text.size())
            return arguments;
        std::string argument;
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i == text.size())
                    return {}; // an open quote
                const char c = text[i];
                if (c == '"') {
                    ++i;
                    break;
                }
                // Inside quotes a backslash escapes only ", `, $ and backslash, and before any
                // other character it stays literal. Only %% is collapsed there; %f stays as
                // written.
                if (c == '\\' && i + 1 < text.size() && std::strchr("\"`$\\", text[i + 1]) != nullptr)
                    argument += text[++i];
                else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%')
                    argument += text[++i];
                else
                    argument += c;
            }
        } else {
            // Unquoted, a % and the next character form a field code: %% gives %, and others such
            // as %f are dropped. A % at the very end is kept.
            for (; i < text.size() && text[i] != ' '; ++i) {
                if (text[i] == '%' && i + 1 < text.size()) {
                    if (text[++i] == '%')
                        argument += '%'; // other field codes expand to nothing at login
                } else {
                    argument += text[i];
                }
            }
            // An unquoted word made only of field codes, such as %U, adds no argument, while a
            // quoted "" adds an empty one.
            if (argument.empty())
                continue;
        }
        arguments.push_back(std::move(argument));
    }
}

std::string execValue(const std::vector<std::string>& arguments) {
    static constexpr const char* reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string value;
    for (const std::string& argument : arguments) {
        if (!value.empty())
            value += ' ';
        // Empty arguments and those with a reserved character are wrapped in quotes; a plain path
        // like /usr/bin/app is written bare.
        const bool quote = argument.empty() || argument.find_first_of(reserved) != std::string::npos;
        if (quote)
            value += '"';
        for (char c : argument) {
            // Inside quotes ", `, $ and backslash get a backslash, matching what execArguments
            // undoes. % is doubled whether quoted or not, so 50% becomes 50%%.
            if (quote && std::strchr("\"`$\\", c) != nullptr)
                value += '\\';
            value += c;
            if (c == '%')
                value += '%';
        }
        if (quote)
            value += '"';
    }
    // The string-level escape comes last, so the path a\b is quoted as "a\\b" and stored as
    // "a\\\\b"; execArguments undoes both layers in reverse order.
    return escapeValue(value);
}

} // namespace servicemanagement

SMAppService& SMAppService::mainApp() {
    static SMAppService service;
    return service;
}

SMAppServiceStatus SMAppService::status() const {
    const fs::path path = servicemanagement::autostartEntryPath();
    // Without a usable bundle identifier there is no entry name at all, which is reported as
    // NotFound rather than NotRegistered.
    if (path.empty())
        return SMAppServiceStatusNotFound;
    std::error_code error;
    // A missing file, a folder in its place or a stat error all count as not registered.
    if (!fs::is_regular_file(path, error))
        return SMAppServiceStatusNotRegistered;
    const auto keys = readEntry(path);
    auto value = [&](const std::string& key) {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    // A missing key reads as empty, so a missing Type fails while missing Hidden or
    // X-GNOME-Autostart-enabled keys pass. Only the exact strings true and false count.
    if (value("Type") != "Application" || value("Hidden") == "true" ||
        value("X-GNOME-Autostart-enabled") == "false" || !shownInCurrentDesktop(keys))
        return SMAppServiceStatusNotRegistered;
    if (!value("TryExec").empty() && !tryExecPresent(value("TryExec")))
        return SMAppServiceStatusNotRegistered;
    const std::vector<std::string> command = servicemanagement::execArguments(value("Exec"));
    // An unreadable Exec gives no arguments and fails here. The first argument must be this
    // executable, not merely some installed program.
    if (command.empty() || !isThisProgram(command[0]))
        return SMAppServiceStatusNotRegistered;
    return SMAppServiceStatusEnabled;
}

bool SMAppService::registerAndReturnError(CFErrorRef* error) {
    const fs::path path = servicemanagement::autostartEntryPath();
    if (path.empty())
        return fail(error, ENOENT, "The program has no bundle identifier to name its login item by.");
    const fs::path folder = path.parent_path();
    std::error_code made;
    fs::create_directories(folder, made);
    const std::string command = servicemanagement::execValue(
        {ownExecutable().string(), std::string(appkit::loginItemLaunchArgument)});
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + escapeValue(programName()) +
                             "\nExec=" + command + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // Written beside the entry and renamed over it, so that a login never finds half an entry.
    const fs::path temporary = folder / ("." + path.filename().string() + ".new");
    // A failure to create the folder skips the write, and its errno becomes the error code.
    int code = made ? made.value() : 0;
    if (code == 0) {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        out.close();
        // close flushes, so a failed write shows in the stream state here. EIO is used when errno
        // holds no code.
        if (!out)
            code = errno != 0 ? errno : EIO;
        else if (std::rename(temporary.c_str(), path.c_str()) != 0)
            code = errno;
    }
    if (code == 0)
        return true;
    std::error_code ignored;
    // On any failure the temporary is removed; an error while removing it is ignored.
    fs::remove(temporary, ignored);
    return fail(error, code,
                "The login item cannot be saved in " + folder.string() + ": " + std::strerror(code) + ".");
}

bool SMAppService::unregisterAndReturnError(CFErrorRef* error) {
    const fs::path path = servicemanagement::autostartEntryPath();
    if (path.empty())
        return fail(error, ENOENT, "The program has no bundle identifier to name its login item by.");
    if (std::remove(path.c_str()) == 0)
        return true;
    const int code = errno;
    // Removing an entry that does not exist still fails, with a message saying it was not
    // registered.
    if (code == ENOENT)
        return fail(error, code, "The program is not registered as a login item.");
    return fail(error, code,
                "The login item " + path.string() + " cannot be removed: " + std::strerror(code) + ".");
}

/*
 * Installs the simulated Mac's command-line tools as shell scripts under a root, and gives where a
 * package receipt lies. Each script is written to a hidden temporary file beside its target and
 * then renamed over it. killall and launchctl send requests to launchd the same way, through
 * var/run/launchd. pgrep, killall and launchctl read coreaudiod's pid file under var/run.
 */
#include "SystemTools.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace host::SystemTools {
namespace {

// Every tool finds the root from where it lies, so the root's path never needs quoting into a script.
const char* const pkgutil = R"(#!/bin/sh
# pkgutil of the simulated Mac: forgets the package receipts kept in <root>/var/db/receipts.
root=$(cd "$(dirname "$0")/../.." && pwd) || exit 3
if [ "$1" != --forget ] || [ $# -ne 2 ]; then
  echo "usage: pkgutil --forget package-id" >&2
  exit 2
fi
case "$2" in
  ''|*/*) echo "No receipt for '$2' found at '/'." >&2; exit 1 ;;
esac
receipt="$root/var/db/receipts/$2"
if [ ! -e "$receipt.plist" ] && [ ! -e "$receipt.bom" ]; then
  echo "No receipt for '$2' found at '/'." >&2
  exit 1
fi
rm -f "$receipt.plist" "$receipt.bom" || exit 1
echo "Forgot package '$2' on '/'."
)";

// -x is accepted and dropped, because the one name is compared whole anyway. A pid file that
// exists but is empty counts as no process (-s).
const char* const pgrep = R"(#!/bin/sh
# pgrep of the simulated Mac: the one process it knows is the audio server, coreaudiod.
root=$(cd "$(dirname "$0")/../.." && pwd) || exit 3
[ "$1" = -x ] && shift
if [ $# -ne 1 ]; then
  echo "usage: pgrep [-x] name" >&2
  exit 2
fi
[ "$1" = coreaudiod ] && [ -s "$root/var/run/coreaudiod.pid" ] || exit 1
cat "$root/var/run/coreaudiod.pid"
)";

// Requests go to launchd as files renamed into its folder, so it never reads half a request.
const char* const killall = R"(#!/bin/sh
# killall of the simulated Mac: signals its audio server, coreaudiod, which launchd then starts anew.
root=$(cd "$(dirname "$0")/../.." && pwd) || exit 3
signal=TERM
case "$1" in
  -9|-KILL) signal=KILL; shift ;;
  -15|-TERM) shift ;;
  -*) echo "killall: unknown signal $1" >&2; exit 2 ;;
esac
if [ $# -ne 1 ]; then
  echo "usage: killall [-9] name" >&2
  exit 2
fi
if [ "$1" != coreaudiod ] || [ ! -s "$root/var/run/coreaudiod.pid" ]; then
  echo "No matching processes belonging to you were found" >&2
  exit 1
fi
dir="$root/var/run/launchd"
printf 'signal %s\n' "$signal" > "$dir/.request.$$" && mv "$dir/.request.$$" "$dir/request.$$"
)";

// Lies one folder deep (bin), so it climbs one level to the root where the other tools climb two.
// Any service but coreaudiod's exits 113, and kickstart without -k sends no request while a
// non-empty pid file exists.
const char* const launchctl = R"(#!/bin/sh
# launchctl of the simulated Mac: kickstart restarts the audio server's service.
root=$(cd "$(dirname "$0")/.." && pwd) || exit 3
if [ "$1" != kickstart ]; then
  echo "usage: launchctl kickstart [-k] service-target" >&2
  exit 2
fi
shift
kill=
if [ "$1" = -k ]; then
  kill=-k
  shift
fi
if [ "$1" != system/com.apple.audio.coreaudiod ]; then
  echo "Could not find service \"$1\" in domain for system" >&2
  exit 113
fi
# Without -k a running service is left alone.
if [ -z "$kill" ] && [ -s "$root/var/run/coreaudiod.pid" ]; then
  exit 0
fi
dir="$root/var/run/launchd"
printf 'kickstart -k\n' > "$dir/.request.$$" && mv "$dir/.request.$$" "$dir/request.$$"
)";

void write(const fs::path& path, const char* text) {
    std::error_code error;
    // An error here is not thrown on its own; a missing folder shows up when the temporary cannot
    // be opened below.
    fs::create_directories(path.parent_path(), error);
    // The temporary sits in the target's own folder, so the rename stays on one file system and
    // replaces the file in a single step.
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".new");
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << text;
        if (!out)
            throw std::runtime_error("Could not write " + temporary.string());
    }
    // rwxr-xr-x, so every user can run the script.
    fs::permissions(temporary,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    error);
    fs::rename(temporary, path, error);
    if (error)
        throw std::runtime_error("Could not install " + path.string() + ": " + error.message());
}

} // namespace

void install(const fs::path& root) {
    write(root / "usr/sbin/pkgutil", pkgutil);
    write(root / "usr/bin/pgrep", pgrep);
    write(root / "usr/bin/killall", killall);
    write(root / "bin/launchctl", launchctl);
    std::error_code error;
    // Made even when empty, so that pkgutil finds the folder; a failure here is not reported.
    fs::create_directories(root / "var/db/receipts", error);
}

fs::path receipt(const fs::path& root, const std::string& identifier) {
    // Only the .plist path is returned; pkgutil also removes a .bom of the same name beside it.
    return root / "var/db/receipts" / (identifier + ".plist");
}

} // namespace host::SystemTools

// One running program per user session and per settings file. The first launch holds a lock file in
// the user's runtime folder for its whole life and listens on a local socket beside it; a later launch
// finds the lock held, tells the running program to show its window (how a reopen arrives) and exits. A
// lock left by a program that died is taken over.
//
// The runtime folder is the session's: another session of the same user (a second login, a remote
// one, another machine that shares the home folder) has its own, but the same settings file, which the
// running program writes its patch over as it quits. So the first launch of a session also holds an
// advisory lock beside the settings file (PreferenceFile::instanceLockPath) for its whole life, with its
// process id in it. A launch that finds that lock held cannot reach the program that holds it (its
// socket is in another session, and its window would show on another screen), so it is refused with a
// message that says which program to quit, as a desktop program refuses a profile that is in use. The
// system lets the lock go when its holder ends, however it ends: a lock file left behind stops nobody.
#pragma once

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { first, handedOver, unreachable, settingsInUse };

    SingleInstance();
    ~SingleInstance() override;

    // Takes the lock, or hands this launch over to the program that holds it: `reopen` asks it to show
    // its window (a login item's launch asks nothing). Works before the QApplication exists. A program
    // that holds the lock but does not answer within a few seconds leaves this launch unreachable. The
    // first launch of the session then takes the lock of the settings file `settings`: a program of
    // another session that holds it leaves this launch settingsInUse. Where that lock cannot be made
    // (a settings folder that cannot be written) the launch goes on, with a warning on the terminal.
    Role claim(bool reopen, const std::filesystem::path& settings);
    // The process that holds the settings file's lock, when claim() found it held and its holder said.
    std::optional<long> settingsHolder() const { return settingsHolder_; }

    // The first launch listens for later ones, once the event loop can serve them. False (with a
    // warning on the terminal) when the socket cannot be made: later launches then cannot reach it.
    bool listen();

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR, else the system's choice.
    static QString runtimeFolder();

signals:
    void reopenRequested();

private:
    Role claimSession(bool reopen);
    Role claimSettings(const std::filesystem::path& settings);

    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    int settingsLock_ = -1; // a descriptor of the settings file's lock, held for the program's life
    std::optional<long> settingsHolder_;
};

} // namespace shell

// One running program per user. The first launch holds a lock file in the user's runtime folder for
// its whole life and listens on a local socket beside it; a later launch finds the lock held, tells the
// running program to show its window (how a reopen arrives) and exits. A lock left by a program that
// died is taken over.
#pragma once

#include <QObject>

#include <memory>

class QLocalServer;
class QLockFile;

namespace shell {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Role { first, handedOver, unreachable };

    SingleInstance();
    ~SingleInstance() override;

    // Takes the lock, or hands this launch over to the program that holds it: `reopen` asks it to show
    // its window (a login item's launch asks nothing). Works before the QApplication exists. A program
    // that holds the lock but does not answer within a few seconds leaves this launch unreachable.
    Role claim(bool reopen);

    // The first launch listens for later ones, once the event loop can serve them. False (with a
    // warning on the terminal) when the socket cannot be made: later launches then cannot reach it.
    bool listen();

    // The folder of the lock and the socket: $XDG_RUNTIME_DIR, else the system's choice.
    static QString runtimeFolder();

signals:
    void reopenRequested();

private:
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace shell

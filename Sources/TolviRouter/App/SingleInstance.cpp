#include "SingleInstance.h"

#include "PreferenceFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace shell {
namespace {

constexpr const char* lockName = "com.tolvi.router.lock";
constexpr const char* socketName = "com.tolvi.router.socket";
constexpr QByteArrayView reopenRequest = "reopen\n";
constexpr QByteArrayView launchedRequest = "launched\n";
// How long a later launch keeps trying to reach a program that is still starting.
constexpr int answerTimeoutMs = 5000;

QString inFolder(const char* name) {
    return QDir(SingleInstance::runtimeFolder()).filePath(QString::fromLatin1(name));
}

// The settings file's lock, made (with its folder) when needed; never opened through a link or left
// waiting on a FIFO. -1, and why, when no regular file can be opened there.
int openSettingsLock(const std::filesystem::path& path, std::string& why) {
    std::error_code ignored; // then the open says what is wrong
    std::filesystem::create_directories(path.parent_path(), ignored);
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        why = std::generic_category().message(errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
    } else {
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Writes this process's id in the lock that it holds, for a launch that finds it held.
void noteHolder(int lock) {
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(lock, 0) != 0 ||
        ::pwrite(lock, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size()))
        std::fprintf(stderr, "TOLVI Router: could not write this program's id in its settings lock: %s\n",
                     std::generic_category().message(errno).c_str());
}

// The process id that the holder of the settings file's lock wrote in it; none when it says none.
std::optional<long> holderOf(int lock) {
    char text[32] = {};
    const ssize_t n = ::pread(lock, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || *end != '\n' || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace

SingleInstance::SingleInstance() = default;

SingleInstance::~SingleInstance() {
    if (settingsLock_ >= 0)
        ::close(settingsLock_);
}

QString SingleInstance::runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(QString::fromLocal8Bit(xdg)).exists())
        return QString::fromLocal8Bit(xdg);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::claim(bool reopen, const std::filesystem::path& settings) {
    const Role role = claimSession(reopen);
    return role == Role::first ? claimSettings(settings) : role;
}

SingleInstance::Role SingleInstance::claimSession(bool reopen) {
    lock_ = std::make_unique<QLockFile>(inFolder(lockName));
    lock_->setStaleLockTime(0); // stale only when its holder no longer runs
    if (lock_->tryLock(0))
        return Role::first;
    lock_.reset();
    const QDeadlineTimer deadline(answerTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(inFolder(socketName));
        if (socket.waitForConnected(500)) {
            socket.write(reopen ? reopenRequest.data() : launchedRequest.data());
            // The answer says the request was read; then this launch may end.
            if (socket.waitForBytesWritten(1000) && socket.waitForReadyRead(2000))
                return Role::handedOver;
        }
        // The lock's holder may be starting and not listening yet, or may just have died.
        QLockFile retry(inFolder(lockName));
        retry.setStaleLockTime(0);
        if (retry.tryLock(0)) {
            retry.unlock();
            return claimSession(reopen);
        }
        QThread::msleep(100);
    }
    return Role::unreachable;
}

SingleInstance::Role SingleInstance::claimSettings(const std::filesystem::path& settings) {
    const std::filesystem::path path = router::PreferenceFile(settings).instanceLockPath();
    std::string why;
    const int fd = openSettingsLock(path, why);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        noteHolder(fd);
        settingsLock_ = fd;
        return Role::first;
    }
    if (fd >= 0 && errno == EWOULDBLOCK) {
        settingsHolder_ = holderOf(fd);
        ::close(fd);
        return Role::settingsInUse;
    }
    if (fd >= 0) {
        why = std::generic_category().message(errno);
        ::close(fd);
    }
    std::fprintf(stderr, "TOLVI Router: cannot make sure that no other TOLVI Router uses %s: %s: %s\n",
                 settings.c_str(), path.c_str(), why.c_str());
    return Role::first;
}

bool SingleInstance::listen() {
    if (!lock_ || server_)
        return server_ != nullptr;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(inFolder(socketName)); // a socket left by a program that died
    if (!server_->listen(inFolder(socketName))) {
        std::fprintf(stderr, "TOLVI Router: later launches cannot reach this one: %s\n",
                     server_->errorString().toLocal8Bit().constData());
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine();
                socket->write("ok\n");
                socket->disconnectFromServer();
                if (request == reopenRequest.toByteArray())
                    emit reopenRequested();
            });
        }
    });
    return true;
}

} // namespace shell

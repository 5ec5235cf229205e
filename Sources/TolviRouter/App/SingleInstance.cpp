#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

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

} // namespace

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

QString SingleInstance::runtimeFolder() {
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && QDir(QString::fromLocal8Bit(xdg)).exists())
        return QString::fromLocal8Bit(xdg);
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::claim(bool reopen) {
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
            return claim(reopen);
        }
        QThread::msleep(100);
    }
    return Role::unreachable;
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

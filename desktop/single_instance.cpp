// SPDX-License-Identifier: GPL-2.0-or-later
#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <memory>

namespace {

// A first instance that has just taken the lock may not listen yet.
constexpr int kFindFirstMs = 5000;
constexpr int kRetryMs = 50;

constexpr int kHandOverMs = 2000;

void TellFirstInstance(const QString& address, const QString& tape) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kFindFirstMs) {
        QLocalSocket socket;
        socket.connectToServer(address);
        if (socket.waitForConnected(kRetryMs * 4)) {
            if (!tape.isEmpty()) {
                socket.write(tape.toUtf8());
                socket.waitForBytesWritten(kHandOverMs);
            }
            // The first instance acts when the connection ends, so the path is whole by then.
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kHandOverMs);
            return;
        }
        QThread::msleep(kRetryMs);
    }
}

// A folder of this user's alone; another user's, or one that others may enter, is never used.
bool IsOwnPrivateFolder(const QString& folder) {
    struct stat info {};
    return lstat(folder.toLocal8Bit().constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

QString MadePrivateFolder(const QString& folder) {
    mkdir(folder.toLocal8Bit().constData(), 0700);
    return IsOwnPrivateFolder(folder) ? folder : QString();
}

}  // namespace

QString SingleInstance::MeetingFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsOwnPrivateFolder(runtime))
        return MadePrivateFolder(runtime + "/vori");
    return MadePrivateFolder(QDir::tempPath() + "/vori-" + QString::number(geteuid()));
}

SingleInstance::~SingleInstance() {
    if (lock_ >= 0) ::close(lock_);
}

bool SingleInstance::Claim(const QString& tape) {
    const QString folder = MeetingFolder();
    // Without a safe place to meet, the deck runs rather than not at all.
    if (folder.isEmpty()) return true;
    const QString address = folder + "/" + kName;
    lock_ =
        ::open((address + ".lock").toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        TellFirstInstance(address, tape);
        return false;
    }
    Listen(address);
    return true;
}

void SingleInstance::Listen(const QString& address) {
    QLocalServer::removeServer(address);  // left by an instance that died
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(address);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            auto message = std::make_shared<QByteArray>();
            const auto take = [socket, message] {
                message->append(socket->read(kMaxMessage - message->size()));
                // Whatever is past the limit is dropped rather than kept waiting.
                if (message->size() >= kMaxMessage) socket->readAll();
            };
            connect(socket, &QLocalSocket::readyRead, socket, take);
            connect(socket, &QLocalSocket::disconnected, this, [this, socket, message, take] {
                take();
                socket->deleteLater();
                if (on_second_start) on_second_start(QString::fromUtf8(*message));
            });
        }
    });
}

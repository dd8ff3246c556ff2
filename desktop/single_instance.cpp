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

}  // namespace

QString SingleInstance::MeetingFolder() {
    const QString folder = QDir::tempPath() + "/vori-" + QString::number(geteuid());
    const QByteArray path = folder.toLocal8Bit();
    mkdir(path.constData(), 0700);
    struct stat info {};
    // Another user's folder in a shared temporary folder is never used.
    if (lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return folder;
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

/*
 * Tells a first start from a later one by a local socket: Claim first tries to connect, and when
 * nobody answers it listens itself and runs OnSecondStart for each connection.
 */
#include "single_instance.h"

#include <QLocalSocket>

namespace {

constexpr int kConnectWaitMs = 1000;

bool FirstInstanceAnswers() {
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::kName);
    if (!socket.waitForConnected(kConnectWaitMs)) return false;
    socket.disconnectFromServer();
    return true;
}

}  // namespace

bool SingleInstance::Claim() {
    if (FirstInstanceAnswers()) return false;
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // A name nobody answers on was left behind by an instance that died.
    if (!server_.listen(kName)) {
        QLocalServer::removeServer(kName);
        // Still taken: an instance that answers by now was quicker, and this start is the second.
        if (!server_.listen(kName)) return !FirstInstanceAnswers();
    }
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (OnSecondStart) OnSecondStart();
        }
    });
    return true;
}

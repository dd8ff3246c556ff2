// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

// One running deck per user, as a named mutex gives it: the first instance
// holds a lock in a folder of the user's own and listens there under the name
// "VORI"; a later start finds the lock taken, connects, which tells the first
// to come to the front, sends the absolute path of the tape it was given (UTF-8,
// nothing without one), and then ends. The lock goes with the process.
class SingleInstance : public QObject {
public:
    SingleInstance() = default;
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first instance and now listens; otherwise
    // the first instance has been handed tape (empty for none).
    bool Claim(const QString& tape = {});

    // Run in the first instance whenever a second start has had its say, with
    // the tape it handed over (empty for none).
    std::function<void(const QString& tape)> on_second_start;

    static constexpr const char* kName = "VORI";

    // Longer messages are cut off: a path is far shorter.
    static constexpr qint64 kMaxMessage = 64 * 1024;

    // The user's own folder where instances meet, mode 0700: XDG_RUNTIME_DIR + "/vori" when
    // that is the user's own private folder, else TMPDIR (or /tmp) + "/vori-" + uid; empty
    // when it cannot be had safely.
    static QString MeetingFolder();

private:
    void Listen(const QString& address);
    QLocalServer server_;
    int lock_ = -1;
};

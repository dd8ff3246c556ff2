#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>

// One running deck per user. The first instance listens under the name "VORI"
// (reachable by the same user only); a later start connects, which tells the
// first to come to the front, and then ends.
class SingleInstance : public QObject {
public:
    // True when this process is the first instance and now listens.
    bool Claim();

    // Run in the first instance whenever a second start connects.
    std::function<void()> OnSecondStart;

    static constexpr const char* kName = "VORI";

private:
    QLocalServer server_;
};

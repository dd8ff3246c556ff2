// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>
#include <cstdint>
#include <span>
#include <string>

#include "signal_level.h"

// A bar showing a SignalLevel's peak: green, red when clipped.
class LevelMeter : public QWidget {
public:
    explicit LevelMeter(QWidget* owner);
    void Show(int peak, bool clipped);
    int peak() const { return peak_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int peak_ = 0;
    bool clipped_ = false;
};

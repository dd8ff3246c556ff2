// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "audio_test_support.h"

// The device hands its events to the Qt event loop, so the tests need one.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    UseChosenAudioServer();
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

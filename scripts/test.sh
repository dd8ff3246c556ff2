#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, checks that includes keep to the folders' layers,
# builds twice (warnings as errors; AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds against a
# private audio server and the offscreen display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
scripts/check-layers.py --self-test
scripts/check-layers.py

jobs=${VORI_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORI_WERROR=ON -DBUILD_TESTING=ON
cmake --build build/release -j "$jobs"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORI_WERROR=ON -DVORI_SANITIZE=ON -DBUILD_TESTING=ON
cmake --build build/sanitize -j "$jobs"

source scripts/audio-server.sh
export QT_QPA_PLATFORM=offscreen
# Nothing a test does may touch the real home: caches, settings and the temp folder go here.
VORI_TEST_HOME=$(mktemp -d)
export HOME=$VORI_TEST_HOME XDG_CACHE_HOME=$VORI_TEST_HOME/cache XDG_CONFIG_HOME=$VORI_TEST_HOME/config
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

scripts/fuzz.sh smoke

ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 900
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 900

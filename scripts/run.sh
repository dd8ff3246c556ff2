#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what building and running need (no test tools), builds the deck
# and the tool without the tests, and starts the deck from resources/, where
# its help file lies.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
cmake --build build/release -j "$(nproc)"

cd resources && exec ../build/release/deck/vori

#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
# The conversion driver is not built yet: until it is, the main job starts a
# program on the core's frame and asks it for its version.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
build/tests/core_probe -V

#!/usr/bin/env bash
# Installs what is missing, checks the layering of the includes, builds, and
# runs every test: once in a plain optimised build, once with AddressSanitizer
# + UndefinedBehaviorSanitizer; then builds the libFuzzer targets with clang
# and runs each once over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# Includes run down the layers written in docs/ARCHITECTURE.md.
scripts/check-layers

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DZARUN_BENCH=ON
ctest --test-dir build --output-on-failure -j "$jobs"

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZARUN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The fuzz build is the one scripts/fuzz uses; only the targets are built.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARUN_SANITIZE=ON >/dev/null
cmake --build build-fuzz --target fuzz_targets
ctest --test-dir build-fuzz -R '^fuzz_regression_' --output-on-failure -j "$jobs"

#!/usr/bin/env bash
# Builds and runs the inventory benchmark; extra arguments go to the program (an installation
# folder to measure instead of the generated one).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" --target bench_inventory
"$BUILD_DIR/bench/bench_inventory" "$@"

#!/usr/bin/env bash
# The HTTP transport's two back ends against curl, all posting the same job_process bodies to the
# development application server on loopback.
# Usage: bench/http.sh [build folder] [small-calls] [big-calls]   (default: build 10000 200)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
[ -x "$BUILD_DIR/bench/bench_http" ] && [ -x "$BUILD_DIR/tools/appserver/appserver" ] \
    || cmake --build "$BUILD_DIR" --target bench_http appserver
"$BUILD_DIR/bench/bench_http" "$BUILD_DIR/tools/appserver/appserver" "${2:-10000}" "${3:-200}"

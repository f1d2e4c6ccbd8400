#!/usr/bin/env bash
# Full update from appserver on loopback against curl fetching the same files over one kept HTTP
# connection. Builds, generates a reference installation (default 2,000 files / 500 MB), runs the
# peer and then the updater into an empty installation, checks the result, prints both figures and
# their ratio, and removes everything it made.
# Usage: bench/update.sh [files] [megabytes]      BUILD_DIR chooses the build folder (default build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
FILES="${1:-2000}"
MEGABYTES="${2:-500}"
source "$ROOT/bench/appserver.inc.sh"

[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target bench_update appserver > /dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qor-update.XXXXXX")"
trap 'stop_appserver; rm -rf "$WORK"' EXIT
echo "Generating $FILES files / $MEGABYTES MB..."
python3 "$ROOT/bench/make_installation.py" "$WORK/reference" "$FILES" "$MEGABYTES"
mkdir "$WORK/curl" "$WORK/install"
cat "$WORK"/reference/* > /dev/null # warm page cache for both runs

export QT_QPA_PLATFORM=offscreen BASALT_REGISTRY_DIR="$WORK/registry"
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK"
# A dialog (a server error) is answered by its default button and logged, not waited for.
export BASALT_DIALOG_LOG="$WORK/dialogs.log"
PEER=$("$BUILD_DIR/bench/bench_update" peer "$WORK/reference" "$WORK/curl")
echo "$PEER"
rm -rf "$WORK/curl"

start_appserver "$WORK" --reference "$WORK/reference"
OURS=$("$BUILD_DIR/bench/bench_update" update "$APPSERVER_URL" "$WORK/install")
echo "$OURS"
stop_appserver
diff -r "$WORK/reference" "$WORK/install" > /dev/null || { echo "installation differs"; exit 1; }

python3 - "$PEER" "$OURS" <<'PY'
import sys
peer, ours = (float(s.split()[1]) for s in sys.argv[1:3])
mbps = float(sys.argv[2].split()[-2])
print(f"updater {mbps:.0f} MB/s of installed content; {ours / peer:.2f}x the time of curl")
PY

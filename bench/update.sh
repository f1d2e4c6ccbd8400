#!/usr/bin/env bash
# Full update from appserver on loopback against curl fetching the same files over one kept HTTP
# connection, all in one go. Builds, generates a reference installation (default 2,000 files /
# 500 MB), then runs:
#   curl       the peer: one process, one kept connection, every file of the reference
#   N=1 warm   default settings (one file at a time, compression on) against appserver --warm
#   N=1 cold   the same against a fresh appserver that builds and compresses every reply
#   N=4 cold   [Updater] Downloads=4 against a fresh appserver
#   resume     a single 200 MB file: a first run that the server fails half-way, then the run
#              that continues the staged file; its get_file requests are counted in appserver's
#              request log
# Every update is checked against the reference. Each run prints MB/s of installed content, the
# time ratio to curl, and the CPU time per get_file piece (user + system) of the updater and of
# appserver. The load of the machine is printed with the figures.
# About 3 minutes on a quiet 2-core machine once built (most of it generating the files).
# Usage: bench/update.sh [files] [megabytes]      BUILD_DIR chooses the build folder (default build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
FILES="${1:-2000}"
MEGABYTES="${2:-500}"
RESUME_MEGABYTES="${RESUME_MEGABYTES:-200}"
source "$ROOT/bench/appserver.inc.sh"

[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target bench_update appserver > /dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qor-update.XXXXXX")"
chmod 700 "$WORK"
trap 'stop_appserver; rm -rf "$WORK"' EXIT
echo "Generating $FILES files / $MEGABYTES MB..."
python3 "$ROOT/bench/make_installation.py" "$WORK/reference" "$FILES" "$MEGABYTES"
cat "$WORK"/reference/* > /dev/null # warm page cache for every run

export QT_QPA_PLATFORM=offscreen BASALT_REGISTRY_DIR="$WORK/registry"
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK"
# A dialog (a server error) is answered by its default button and logged, not waited for.
export BASALT_DIALOG_LOG="$WORK/dialogs.log"
# Warming 500 MB takes a while before appserver listens.
export APPSERVER_START_SECONDS=300
TICKS=$(getconf CLK_TCK)

mkdir "$WORK/curl"
PEER=$("$BUILD_DIR/bench/bench_update" peer "$WORK/reference" "$WORK/curl")
echo "$PEER"
PEER_SECONDS=$(echo "$PEER" | awk '{print $2}')
rm -rf "$WORK/curl"

# User + system clock ticks a process has used so far.
cpu_ticks() {
    awk '{print $14 + $15}' "/proc/$1/stat"
}

# update NAME DOWNLOADS REFERENCE [appserver switches...]: one update into an empty installation.
update() {
    local name=$1 downloads=$2 reference=$3
    shift 3
    rm -rf "$WORK/install" "$WORK/install.ini"
    mkdir "$WORK/install"
    start_appserver "$WORK" --reference "$reference" "$@"
    local before after line
    before=$(cpu_ticks "$APPSERVER_PID")
    line=$("$BUILD_DIR/bench/bench_update" update "$APPSERVER_URL" "$WORK/install" "$downloads")
    after=$(cpu_ticks "$APPSERVER_PID")
    stop_appserver
    diff -r "$reference" "$WORK/install" > /dev/null || { echo "$name: installation differs"; exit 1; }
    local pieces
    pieces=$(grep -c "CLIENTUPDATE/get_file" "$WORK/appserver.log")
    python3 - "$name" "$line" "$PEER_SECONDS" "$pieces" "$((after - before))" "$TICKS" <<'PY'
import sys
name, line, peer, pieces, ticks, hz = sys.argv[1:]
f = line.split()
seconds, mbps, cpu = float(f[1]), float(f[-5]), float(f[-2])
pieces, server = int(pieces), int(ticks) / int(hz)
print(f"{name:9} {mbps:7.1f} MB/s  {seconds / float(peer):5.2f}x curl  "
      f"updater {cpu / pieces * 1e3:.3f} ms/piece  appserver {server / pieces * 1e3:.3f} ms/piece"
      f"  ({pieces} pieces, {seconds:.2f} s)")
PY
}

echo "load: $(uptime)"
update "N=1 warm" 1 "$WORK/reference" --warm
update "N=1 cold" 1 "$WORK/reference"
update "N=4 cold" 4 "$WORK/reference"
echo "load: $(uptime)"

# The resumed download: the first run fails at the first piece past half of the file, and leaves
# the staged file with the first half; the next run asks for the second half only.
python3 "$ROOT/bench/make_installation.py" "$WORK/single" 1 "$RESUME_MEGABYTES" --single
HALF=$((RESUME_MEGABYTES * 10 / 2)) # pieces of 100,000 bytes
rm -rf "$WORK/install" "$WORK/install.ini"
mkdir "$WORK/install"
start_appserver "$WORK" --reference "$WORK/single" \
    --fault "CLIENTUPDATE/get_file:$((HALF + 1))=error:3:cut half-way"
"$BUILD_DIR/bench/bench_update" update "$APPSERVER_URL" "$WORK/install" 1 || true
stop_appserver
STAGED=$(stat -c %s "$WORK"/install/*.~new)
start_appserver "$WORK" --reference "$WORK/single"
"$BUILD_DIR/bench/bench_update" update "$APPSERVER_URL" "$WORK/install" 1
stop_appserver
diff -r "$WORK/single" "$WORK/install" > /dev/null || { echo "resume: installation differs"; exit 1; }
REQUESTS=$(grep -c "CLIENTUPDATE/get_file" "$WORK/appserver.log")
echo "resume: $STAGED bytes staged by the cut run; the next run sent $REQUESTS get_file" \
    "requests (the whole file takes $((RESUME_MEGABYTES * 10)))"
[ "$REQUESTS" -eq "$HALF" ] || { echo "resume: expected $HALF requests"; exit 1; }

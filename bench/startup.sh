#!/usr/bin/env bash
# Start-up of the updater: the time to its settings window shown, and to the end of an unattended
# update with nothing to do against an installation of 5,000 files, against appserver on
# loopback. Prints the median of five runs of each.
#   bench/startup.sh   (BUILD_DIR: the build to measure, default build/)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_DIR" --target updater appserver >/dev/null
command -v xwininfo >/dev/null || { echo "needs xwininfo (x11-utils) and xvfb-run" >&2; exit 1; }

WORK="$(mktemp -d)"
SERVER_PID=
cleanup() {
    [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

# 5,000 files of 1-8 KB in 50 folders, the launcher stand-in, and a description covering them.
python3 - "$WORK/ref" <<'PY'
import os, random, sys
root = sys.argv[1]
random.seed(5)
for i in range(5000):
    folder = os.path.join(root, "Data", "%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "t%04d.dat" % i), "wb") as f:
        f.write(random.randbytes(random.randint(1024, 8192)))
with open(os.path.join(root, "Navarch"), "w") as f:
    f.write("#!/bin/sh\nexit 0\n")
os.chmod(os.path.join(root, "Navarch"), 0o755)
PY
cat > "$WORK/resources.xml" <<'XML'
<RESOURCELIST><RESOURCE><RESOURCE NAME="UPDATER" CAPTION="Обновление клиентской части" REQUIRED="1"><ITEM><ITEM PATH="UPDATER"/></ITEM></RESOURCE><RESOURCE NAME="CLIENT" CAPTION="Клиентское приложение" REQUIRED="1"><ITEM><ITEM PATH="NAVARCH"/><ITEM PATH="DATA\*\*.*"/></ITEM></RESOURCE></RESOURCE></RESOURCELIST>
XML
cp -a "$WORK/ref" "$WORK/install"
cp "$BUILD_DIR/updater/updater" "$WORK/install/"

"$BUILD_DIR/tools/appserver/appserver" --port 0 --reference "$WORK/ref" \
    --resource-description "$WORK/resources.xml" >"$WORK/server.out" 2>/dev/null &
SERVER_PID=$!
for _ in $(seq 100); do grep -q listening "$WORK/server.out" 2>/dev/null && break; sleep 0.05; done
PORT="$(sed -n 's/.*127.0.0.1:\([0-9]*\).*/\1/p' "$WORK/server.out")"
printf '[SERVER]\nServerMode=HTTP\n[HTTP]\nURL=http://127.0.0.1:%s/\n' "$PORT" >"$WORK/install/Qor2Clnt.ini"

export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
export XDG_RUNTIME_DIR="$WORK/home/runtime" TMPDIR="$WORK/home/tmp" BASALT_DIALOG_LOG="$WORK/dialogs.log"
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now_ms() { date +%s%3N; }

for _ in 1 2 3 4 5; do
    start=$(now_ms)
    QT_QPA_PLATFORM=offscreen "$WORK/install/updater" /UPDATEMODE
    echo $(($(now_ms) - start))
done >"$WORK/nothing.txt"
[ ! -s "$WORK/dialogs.log" ] || { echo "the update reported an error:" >&2; cat "$WORK/dialogs.log" >&2; exit 1; }

export WORK
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    for _ in 1 2 3 4 5; do
        start=$(date +%s%3N)
        QT_QPA_PLATFORM=xcb "$WORK/install/updater" & pid=$!
        for _ in $(seq 2000); do
            xwininfo -root -tree 2>/dev/null | grep -q "Обновление клиентской части" && break
            sleep 0.005
        done
        echo $(($(date +%s%3N) - start))
        kill $pid; wait $pid || true
    done' >"$WORK/window.txt"

echo "updater start-up, median of 5 (5,000-file installation, appserver on loopback):"
echo "  to the settings window shown:          $(median <"$WORK/window.txt") ms"
echo "  to the end of an update with nothing to do: $(median <"$WORK/nothing.txt") ms"

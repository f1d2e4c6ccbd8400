#!/usr/bin/env bash
# Peak memory of the updater (and of appserver) while one large file is installed from the server:
# a 512 MB and a 2 GB file, each into an empty installation, measured with /usr/bin/time -v
# ("Maximum resident set size"). The figure should stay flat whatever the file size.
# Usage: bench/memory.sh [megabytes...]   (default: 512 2048)   BUILD_DIR: the build folder
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(512 2048)
source "$ROOT/bench/appserver.inc.sh"

[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target bench_update appserver > /dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qor-memory.XXXXXX")"
trap 'stop_appserver; rm -rf "$WORK"' EXIT
NEED=$((${SIZES[-1]} * 2 + 100))
FREE=$(df -Pm "$WORK" | awk 'NR == 2 { print $4 }')
[ "$FREE" -gt "$NEED" ] || { echo "need $NEED MB free in $WORK, have $FREE"; exit 1; }
export QT_QPA_PLATFORM=offscreen BASALT_REGISTRY_DIR="$WORK/registry"
export XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config" XDG_RUNTIME_DIR="$WORK"
# A dialog (a server error) is answered by its default button and logged, not waited for.
export BASALT_DIALOG_LOG="$WORK/dialogs.log"

# Peak resident memory and processor time (user + system) from a /usr/bin/time -v report.
peak() {
    awk -F': ' '/Maximum resident set size/ { rss = $2 } /User time/ { cpu += $2 }
        /System time/ { cpu += $2 } END { printf "%.1f MB, %.1f s cpu", rss / 1024, cpu }' "$1"
}

printf "%-10s %-26s %-26s %s\n" "file" "updater run" "updater peak" "appserver peak"
for MB in "${SIZES[@]}"; do
    rm -rf "$WORK/reference" "$WORK/install"
    python3 "$ROOT/bench/make_installation.py" "$WORK/reference" 1 "$(python3 -c "print($MB * 1048576 / 1e6)")" --single
    mkdir "$WORK/install"
    APPSERVER_WRAP="/usr/bin/time -v -o $WORK/server.time" start_appserver "$WORK" --reference "$WORK/reference"
    RUN=$(/usr/bin/time -v -o "$WORK/client.time" "$BUILD_DIR/bench/bench_update" update "$APPSERVER_URL" "$WORK/install")
    stop_appserver
    cmp "$WORK/reference/Big.bpl" "$WORK/install/Big.bpl"
    printf "%-10s %-26s %-26s %s\n" "$MB MiB" "$(echo "$RUN" | awk '{ for (i = 1; i <= NF; ++i) if ($i == "MB/s") print $2 " s, " $(i-1) " MB/s" }')" \
        "$(peak "$WORK/client.time")" "$(peak "$WORK/server.time")"
done

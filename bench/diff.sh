#!/usr/bin/env bash
# basalt-diff --stats against GNU diff --minimal on generated pairs of texts (unique lines with a
# few repeated ones, edits in runs): wall time and peak memory of each, and whether both find
# the same number of changed lines. The 1,000,000-line pair at 30 % runs for basalt-diff alone
# (GNU diff --minimal needs many minutes there), then once more interrupted after 3 s to show
# that the comparison stops at once.
# Usage: bench/diff.sh [build folder]   (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
cmake --build "$BUILD_DIR" --target diff_pairs basalt-diff > /dev/null
PAIRS="$BUILD_DIR/bench/diff_pairs"
TOOL="$BUILD_DIR/tools/basalt-diff/basalt-diff"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qor-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

timed() { # output file, command...: prints "seconds peak-KB"
    local out=$1
    shift
    /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" > "$out" || true
    cat "$WORK/time"
}

printf "%-22s %-16s %10s %10s %12s\n" pair tool "time (s)" "peak (MB)" "changed"
run_pair() { # lines percent with-gnu
    local lines=$1 percent=$2 gnu=$3 t
    "$PAIRS" "$lines" "$percent" 17 "$WORK/old" "$WORK/new"
    t=$(timed "$WORK/stats" "$TOOL" --stats "$WORK/old" "$WORK/new")
    local changed
    changed=$(awk '{print $2 + $3 + 2 * $4}' "$WORK/stats")
    printf "%-22s %-16s %10s %10.1f %12s\n" "$lines lines, $percent %" basalt-diff \
        "${t% *}" "$(echo "${t#* } / 1024" | bc -l)" "$changed"
    if [ "$gnu" = yes ]; then
        t=$(timed "$WORK/gnu" diff --minimal "$WORK/old" "$WORK/new")
        printf "%-22s %-16s %10s %10.1f %12s\n" "" "diff --minimal" \
            "${t% *}" "$(echo "${t#* } / 1024" | bc -l)" "$(grep -c '^[<>]' "$WORK/gnu")"
    fi
}
run_pair 100000 1 yes
run_pair 100000 30 yes
run_pair 1000000 1 yes
run_pair 1000000 30 no

echo "Interrupting the 1,000,000-line 30 % comparison after 3 s:"
start=$(date +%s.%N)
set +e
timeout -s INT 3 "$TOOL" --stats "$WORK/old" "$WORK/new"
status=$?
set -e
end=$(date +%s.%N)
echo "exit status $status after $(echo "$end - $start" | bc -l | cut -c1-5) s"

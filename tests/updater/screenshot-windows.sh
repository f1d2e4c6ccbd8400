#!/usr/bin/env bash
# Renders the updater's settings and progress windows under Xvfb:
#   screenshot-windows.sh <build dir> <output dir>
set -euo pipefail
BUILD_DIR="${1:?build dir}"
OUT_DIR="${2:?output dir}"
PREVIEW="$BUILD_DIR/tests/updater/updater_windows_preview"
mkdir -p "$OUT_DIR"
for kind in main progress; do
    # A real X server, so that the fonts are the ones a desktop session has.
    xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb "$PREVIEW" "$kind" "$OUT_DIR/$kind.png"
done
echo "screenshots in $OUT_DIR"

#!/usr/bin/env bash
# Takes screenshots of the updater's settings and progress windows under Xvfb:
#   screenshot-windows.sh <build dir> <output dir>
set -euo pipefail
BUILD_DIR="${1:?build dir}"
OUT_DIR="${2:?output dir}"
PREVIEW="$BUILD_DIR/tests/updater/updater_windows_preview"
mkdir -p "$OUT_DIR"
for kind in main progress; do
    xvfb-run -a -s "-screen 0 800x600x24" bash -c "
        QT_QPA_PLATFORM=xcb '$PREVIEW' $kind &
        pid=\$!
        sleep 2
        import -window root '$OUT_DIR/$kind.png'
        wait \$pid"
done
echo "screenshots in $OUT_DIR"

#!/usr/bin/env bash
# Takes screenshots of the message dialog and the server error dialog under Xvfb:
#   screenshot-dialogs.sh <build dir> <output dir>
set -euo pipefail
BUILD_DIR="${1:?build dir}"
OUT_DIR="${2:?output dir}"
PREVIEW="$BUILD_DIR/tests/updater/server/dialog_preview"
mkdir -p "$OUT_DIR"
for kind in msg error; do
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c "
        '$PREVIEW' $kind &
        pid=\$!
        sleep 2
        import -window root '$OUT_DIR/$kind.png'
        wait \$pid"
done
echo "screenshots in $OUT_DIR"

#!/usr/bin/env bash
# Loading a document whose payload is one 50 MB CDATA node (an exchange attachment, a report
# workbook): time and peak memory of the DOM's load beside libxml2's own reader, xmllint --huge, on
# the same file. Each is measured in a process of its own with /usr/bin/time -v.
# Usage: bench/xml_large.sh [payload megabytes]   (default: 50)   BUILD_DIR: the build folder
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
MB="${1:-50}"

[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target bench_xml > /dev/null
command -v xmllint > /dev/null || { echo "xmllint is missing (Debian: libxml2-utils)"; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/qor-xml-large.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/payload.xml"
# Random bytes in MIME Base64 (76-character lines): as incompressible as a gzip stream.
python3 - "$FILE" "$MB" <<'PY'
import base64, os, sys
with open(sys.argv[1], 'wb') as out:
    out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<PACKAGE><ATTACHMENT><![CDATA[')
    out.write(base64.encodebytes(os.urandom(int(sys.argv[2]) * 750_000)))
    out.write(b']]></ATTACHMENT></PACKAGE>\n')
PY
echo "document: $(stat -c %s "$FILE") bytes"

# Wall time and peak resident memory from a /usr/bin/time -v report.
figures() {
    awk -F': ' '/Elapsed \(wall clock\)/ { wall = $2 } /Maximum resident set size/ { rss = $2 }
        END { printf "%s wall, %.1f MB peak\n", wall, rss / 1024 }' "$1"
}

export QOR_BENCH_XML_FILE="$FILE"
"$BUILD_DIR/bench/bench_xml" --benchmark_filter='LargePayload'
/usr/bin/time -v -o "$WORK/dom.time" "$BUILD_DIR/bench/bench_xml" \
    --benchmark_filter='LargePayloadFromFile' --benchmark_min_time=0.01 > /dev/null
/usr/bin/time -v -o "$WORK/xmllint.time" xmllint --noout --huge "$FILE"
echo "one load, whole process:"
echo "  DOM (IXMLDOMDocument::load):  $(figures "$WORK/dom.time")"
echo "  xmllint --noout --huge:       $(figures "$WORK/xmllint.time")"

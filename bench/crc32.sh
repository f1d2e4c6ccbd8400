#!/usr/bin/env bash
# CRC32_File over a folder of ~2,000 files (~500 MB) against cat (the read limit) and Python's
# zlib.crc32; then Base64 and gzip of a ~20 MB file against the base64 and gzip commands.
# Usage: bench/crc32.sh [build folder]   (default: build)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
BENCH="$BUILD_DIR/bench/bench_crc32"
[ -x "$BENCH" ] || cmake --build "$BUILD_DIR" --target bench_crc32
WORK="$(mktemp -d "${TMPDIR:-/tmp}/qor-bench.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

echo "Creating the folder..."
python3 - "$WORK/files" <<'PY'
import os, random, sys
folder = sys.argv[1]
os.makedirs(folder)
rng = random.Random(1)
block = os.urandom(4 << 20)
total = 0
for i in range(2000):
    # Mostly small and medium files with a few large ones, ~500 MB in all.
    size = int(rng.lognormvariate(11.55, 1.4)) % (24 << 20) + 1
    with open(os.path.join(folder, f"f{i:04}.bin"), "wb") as f:
        left = size
        while left:
            n = min(left, len(block))
            start = rng.randrange(0, len(block) - n + 1)
            f.write(block[start:start + n])
            left -= n
    total += size
print(f"{total / 1e6:.0f} MB in 2000 files")
PY
BYTES=$(du -sb "$WORK/files" | cut -f1)

measure() { # name, bytes, command...
    local name=$1 bytes=$2 t0 t1
    shift 2
    t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N)
    python3 -c 'import sys; t=float(sys.argv[2])-float(sys.argv[1]); b=int(sys.argv[3]); print(f"{sys.argv[4]:<22} {t:8.3f} s {b/1e6/t:9.1f} MB/s")' "$t0" "$t1" "$bytes" "$name"
}

echo "Warming the page cache..."
cat "$WORK"/files/* > /dev/null
cat "$WORK"/files/* > /dev/null

echo "--- CRC-32 of the folder ---"
measure "cat > /dev/null" "$BYTES" sh -c "cat '$WORK'/files/* > /dev/null"
"$BENCH" crc "$WORK/files"
measure "python zlib.crc32" "$BYTES" python3 -c '
import os, sys, zlib
d = sys.argv[1]
for n in sorted(os.listdir(d)):
    c = 0
    with open(os.path.join(d, n), "rb") as f:
        while True:
            b = f.read(262144)
            if not b: break
            c = zlib.crc32(b, c)
' "$WORK/files"

echo "--- Payload codecs on ~20 MB ---"
python3 - "$WORK/payload.bin" <<'PY'
import os, random, sys
rng = random.Random(2)
words = [b"budget", b"line", b"account", b"2024", b"total", b"<row id=", b"/>", b"\n"]
out = bytearray()
while len(out) < 20 << 20:
    out += rng.choice(words) + b" "
    if rng.random() < 0.1:
        out += os.urandom(8)
open(sys.argv[1], "wb").write(out[: 20 << 20])
PY
PAYLOAD_BYTES=$(stat -c %s "$WORK/payload.bin")
"$BENCH" payload "$WORK/payload.bin"
base64 "$WORK/payload.bin" > "$WORK/payload.b64"
gzip -6 -c "$WORK/payload.bin" > "$WORK/payload.gz"
measure "base64" "$PAYLOAD_BYTES" base64 "$WORK/payload.bin"
measure "base64 -d" "$PAYLOAD_BYTES" base64 -d "$WORK/payload.b64"
measure "gzip -6" "$PAYLOAD_BYTES" gzip -6 -c "$WORK/payload.bin"
measure "gzip -d" "$PAYLOAD_BYTES" gzip -d -c "$WORK/payload.gz"

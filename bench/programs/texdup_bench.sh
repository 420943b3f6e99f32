#!/bin/bash
# Whole-process figures of texdup against plain tools doing the same I/O:
#   1. an 8192x8192 RGBA Targa (256 MiB) to BC3 with mipmaps on pc: wall time
#      and peak resident memory (GNU time), with the time of its phases from
#      runs that stop after them: read + decode + checks (an image one row
#      short of a power of two fails the size check right after decoding),
#      + level 0 + uncompressed output (nomips nocompress), and the whole
#      conversion (the chain, the mipmap steps, BC3, the output);
#   2. a build-cache hit of that image against `openssl dgst -sha256` of the
#      source plus `cp` of the entry;
#   3. a copied 64 MiB DDS (mode 0) against `cp`;
#   4. `texdup -V` against `cp` of a small file (start-up);
#   5. a 1 KiB run-length Targa declaring 65535x65535 texels: the time and
#      peak memory of its refusal (goal: under 1 s and 64 MiB).
# Medians of [runs] (default 5; the start-up of 50).
#   bench/programs/texdup_bench.sh <build folder> [runs]
set -eu
build=$(cd "${1:?usage: texdup_bench.sh <build folder> [runs]}" && pwd)
runs=${2:-5}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/proj/t" "$tree/cp_target"
cp "$build/bin/texdup" "$tree/bin/texdup"

python3 - "$tree/proj/t" <<'PY'
import struct, sys
folder = sys.argv[1]
def targa(path, w, h):
    # A gradient: red and blue across, green down, opaque with a soft alpha.
    row = bytearray(w * 4)
    row[0::4] = bytes((x >> 5) & 255 for x in range(w))
    row[2::4] = bytes((x >> 6) & 255 for x in range(w))
    row[3::4] = bytes(255 - ((x >> 7) & 63) for x in range(w))
    with open(path, 'wb') as f:
        f.write(bytes([0, 0, 2]) + struct.pack('<HHBHHHHBB', 0, 0, 0, 0, 0, w, h, 32, 0x28))
        for y in range(h):
            row[1::4] = bytes([(y >> 5) & 255]) * w
            f.write(row)
targa(folder + '/big.tga', 8192, 8192)
PY
# One row short: decoded, then refused by the size check.
python3 - "$tree/proj/t" <<'PY'
import sys
folder = sys.argv[1]
data = bytearray(open(folder + '/big.tga', 'rb').read())
data[14:16] = (8191).to_bytes(2, 'little')
open(folder + '/short.tga', 'wb').write(data[:18 + 8192 * 8191 * 4])
PY
printf 'map 2d big.tga\n' > "$tree/proj/t/big.tobj"
printf 'map 2d short.tga\n' > "$tree/proj/t/short.tobj"
printf 'map 2d big.tga\nnomips\nnocompress\n' > "$tree/proj/t/flat.tobj"
{ head -c 148 /dev/zero; head -c $((64 << 20)) /dev/urandom; } > "$tree/proj/t/copy.dds"
printf 'map 2d copy.dds\n' > "$tree/proj/t/copy.tobj"
head -c 1024 /dev/urandom > "$tree/small.bin"
python3 - "$tree/proj/t" <<'PY'
import struct, sys
packets = b'\xff\x01\x02\x03\x04' * ((1024 - 18) // 5)
open(sys.argv[1] + '/huge.tga', 'wb').write(
    bytes([0, 0, 10]) + struct.pack('<HHBHHHHBB', 0, 0, 0, 0, 0, 65535, 65535, 32, 0x28) + packets)
PY
printf 'map 2d huge.tga\nnomips\nnocompress\n' > "$tree/proj/t/huge.tobj"

# Median wall time in milliseconds (3 decimals) of running the command $n times.
median_ms() {
  n=$1; shift
  for _ in $(seq "$n"); do
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
  done | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1000 }'
}
texdup() { (cd "$tree/bin" && ./texdup "$@" -root proj); }

decode_ms=$(median_ms "$runs" texdup /t/short.tobj)
flat_ms=$(median_ms "$runs" texdup /t/flat.tobj)
full_ms=$(median_ms "$runs" texdup /t/big.tobj)
peak_kib=$(cd "$tree/bin" && /usr/bin/time -f %M ./texdup /t/big.tobj -root proj 2>&1 >/dev/null | tail -1)

export ZARUN_TOOLS_BUILD_CACHE_DIR="$tree/cache"
texdup /t/big.tobj -build_cache > /dev/null
entry=$(find "$tree/cache" -type f | head -1)
hit_ms=$(median_ms "$runs" texdup /t/big.tobj -build_cache)
hit_anchor_ms=$(median_ms "$runs" sh -c "openssl dgst -sha256 '$tree/proj/t/big.tga' && cp '$entry' '$tree/cp_target/entry'")
unset ZARUN_TOOLS_BUILD_CACHE_DIR

copy_ms=$(median_ms "$runs" texdup /t/copy.tobj)
cmp "$tree/proj/t/copy.dds" "$tree/rsrc/proj/@cache/t/copy.dds"
cp_ms=$(median_ms "$runs" cp --preserve=mode,timestamps "$tree/proj/t/copy.dds" "$tree/cp_target/copy.dds")

start_ms=$(median_ms 50 "$tree/bin/texdup" -V)
small_cp_ms=$(median_ms 50 cp --preserve=mode,timestamps "$tree/small.bin" "$tree/cp_target/small.bin")

huge_ms=$(median_ms "$runs" texdup /t/huge.tobj)
huge_kib=$(cd "$tree/bin" && /usr/bin/time -f %M ./texdup /t/huge.tobj -root proj 2>&1 >/dev/null | tail -1)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
echo "8192^2 RGBA Targa -> BC3 with mipmaps (pc): ${full_ms} ms, peak $((peak_kib / 1024)) MiB"
echo "  read + decode + checks:           ${decode_ms} ms"
echo "  + level 0 + uncompressed output:  ${flat_ms} ms (nomips nocompress)"
echo "  chain, steps, BC3 and output:     $(awk -v a="$full_ms" -v b="$decode_ms" 'BEGIN { printf "%.3f", a - b }') ms (whole minus decode)"
echo "build-cache hit: ${hit_ms} ms; openssl dgst -sha256 + cp: ${hit_anchor_ms} ms; $(ratio "$hit_ms" "$hit_anchor_ms") (goal <= 1.5x)"
echo "64 MiB DDS copy: ${copy_ms} ms; cp: ${cp_ms} ms; $(ratio "$copy_ms" "$cp_ms") (goal <= 1.5x cp + 10 ms)"
echo "texdup -V: ${start_ms} ms; cp of 1 KiB: ${small_cp_ms} ms; $(ratio "$start_ms" "$small_cp_ms") (goal <= 2x)"
echo "65535^2 run-length Targa of 1 KiB refused: ${huge_ms} ms, peak $((huge_kib / 1024)) MiB (goal < 1 s, < 64 MiB)"

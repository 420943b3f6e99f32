#!/usr/bin/env bash
# Whole-process wall times of the two material converters, interleaved with
# their anchors, median of 5 rounds, and the peak memory of one run each:
#   mtl2rnd over 64 user materials (each like the fixture wall.umat, with its
#     own texture object) in one run, against lexdup -format ukv over the
#     same 64 files in one run (same frame, same text-unit reading);
#   wtx2zdx on a model with 500 distinct legacy material slots (one look,
#     distinct diffuse values, one shared texture object), against mtl2rnd
#     converting the 500 equivalent user materials in runs of 64.
#   bench/programs/materials_bench.sh <build folder> [rounds]
set -euo pipefail
build=${1:?usage: materials_bench.sh <build folder> [rounds]}
rounds=${2:-5}
here=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/base/effect/def" "$tree/proj/material/gen" "$tree/proj/models/bench" "$tree/proj/eq"
for program in mtl2rnd wtx2zdx lexdup; do cp "$build/bin/$program" "$tree/bin/"; done
cp "$here/data/base/effect/def/effect_family.ukv" "$tree/base/effect/def/"
fixtures=$here/tests/data/models

# 64 user materials like wall.umat, each naming its own texture object.
materials=()
for i in $(seq -w 0 63); do
  sed "s|/material/wall.tobj|/material/gen/m$i.tobj|" "$fixtures/material/wall.umat" > "$tree/proj/material/gen/m$i.umat"
  cp "$fixtures/material/wall.tobj" "$tree/proj/material/gen/m$i.tobj"
  materials+=("/material/gen/m$i.umat")
done

# One look of 500 legacy slots and the 500 equivalent user materials.
echo "map 2d shared.tga" > "$tree/proj/models/bench/shared.tobj"
cp "$fixtures/models/crate/crate.wgm" "$tree/proj/models/bench/big.wgm"
{
  echo 'Header { FormatVersion: 1 Source: "big.mb" Type: "model" Name: "big" }'
  echo 'Global { LookCount: 1 VariantCount: 1 PartCount: 1 MaterialCount: 500 }'
  echo 'Look { Name: "default"'
  for i in $(seq 0 499); do
    value=$(awk -v i="$i" 'BEGIN { printf "%.4f", i / 1000 }')
    echo "Material { Alias: \"m$i\" Effect: \"zolk.dif\" Flags: 0 AttributeCount: 1 TextureCount: 1"
    echo "  Attribute { Format: FLOAT3 Tag: \"diffuse\" Value: ( $value $value $value ) }"
    echo '  Texture { Tag: "texture:texture_base" Value: "/models/bench/shared" } }'
    printf 'UkvNunit\n{\nxmat_user_header : .header {\n effect : "zolk.dif"\n}\nxmat_input_f3 : .r0 {\n name : diffuse\n value : (%s, %s, %s)\n}\nxmat_sampler : .r1 {\n name : texture_base\n value : "/models/bench/shared.tobj"\n}\n}\n' \
      "$value" "$value" "$value" > "$tree/proj/eq/e$i.umat"
  done
  echo '}'
  echo 'Variant { Name: "v" Part { Name: "p" AttributeCount: 0 } }'
} > "$tree/proj/models/bench/big.wtx"
equivalents=()
for i in $(seq 0 499); do equivalents+=("/eq/e$i.umat"); done

now_us() { echo $(( $(date +%s%N) / 1000 )); }
# Wall time in microseconds of one command, which must succeed silently.
time_us() {
  local start end
  start=$(now_us)
  "$@" > /dev/null
  end=$(now_us)
  echo $((end - start))
}
mtl2rnd_in_runs_of_64() {
  local i
  for ((i = 0; i < ${#equivalents[@]}; i += 64)); do
    "$tree/bin/mtl2rnd" "${equivalents[@]:i:64}" -root proj
  done
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cd "$tree"
a=() b=() c=() d=()
for ((r = 0; r < rounds; r++)); do
  a+=("$(time_us bin/mtl2rnd "${materials[@]}" -root proj)")
  b+=("$(time_us bin/lexdup "${materials[@]}" -root proj -format ukv)")
  c+=("$(time_us bin/wtx2zdx /models/bench/big.wtx -root proj)")
  d+=("$(time_us mtl2rnd_in_runs_of_64)")
done
# Every run must have converted everything (the timed runs' exit codes are
# lost in their command substitutions).
count() { find "rsrc/proj/@cache/$1" -name "$2" | wc -l; }
[ "$(count material/gen '*.mat')" -eq 64 ] && [ "$(count material/gen '*.umat')" -eq 64 ] &&
  [ "$(count automat '*.mat')" -eq 500 ] && [ "$(count eq '*.mat')" -eq 500 ] &&
  [ -f rsrc/proj/@cache/models/bench/big.zdx ] || { echo "a run did not convert everything" >&2; exit 1; }
mtl2rnd_us=$(printf '%s\n' "${a[@]}" | median)
lexdup_us=$(printf '%s\n' "${b[@]}" | median)
wtx2zdx_us=$(printf '%s\n' "${c[@]}" | median)
equivalent_us=$(printf '%s\n' "${d[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "mtl2rnd, 64 user materials:         median ${mtl2rnd_us} us"
echo "lexdup -format ukv, the same 64:    median ${lexdup_us} us  (ratio $(ratio "$mtl2rnd_us" "$lexdup_us")x, goal <= 1.5x)"
echo "wtx2zdx, 500 legacy slots:          median ${wtx2zdx_us} us"
echo "mtl2rnd, 500 equivalents in 64s:    median ${equivalent_us} us  (ratio $(ratio "$wtx2zdx_us" "$equivalent_us")x, goal <= 2.0x)"
rss_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
echo "peak RSS, mtl2rnd of 64:            $(rss_kib bin/mtl2rnd "${materials[@]}" -root proj) KiB (goal <= 32768)"
echo "peak RSS, wtx2zdx of 500 slots:     $(rss_kib bin/wtx2zdx /models/bench/big.wtx -root proj) KiB (goal <= 131072)"

#!/bin/bash
# The driver against ninja on the same copy work: a generated project of
# small sources in many folders, converted by dupliro through kovrant, and an
# equivalent build.ninja with one `cp` edge per file.
#
#   bench/programs/kovrant_bench.sh <build folder> [folders] [files per folder] [no-op runs]
#
# Prints four figures: the full conversion (kovrant -all over an empty cache,
# ninja -j$(nproc) over an empty output folder) and the median no-op run
# (kovrant -update, ninja) with nothing to do.
set -euo pipefail
build=${1:?usage: kovrant_bench.sh <build folder> [folders] [files per folder] [no-op runs]}
folders=${2:-200}
per_folder=${3:-100}
runs=${4:-5}
build=$(cd "$build" && pwd)
command -v ninja > /dev/null || { echo "ninja is needed" >&2; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/proj" "$tree/ninja/out"
cp "$build/bin/kovrant" "$build/bin/dupliro" "$tree/bin/"
# dupliro writes no dependency file: its outputs are their own sources
# (self_dependency), fresh while they are as new as the source. Without it
# every output would count as stale and the no-op run would copy everything.
cat > "$tree/bin/kovrant.ukv" <<'EOF'
UkvNunit
{
config : config { rulelists[] : rules }
rulelist : rules { elements[] : data }
rule : data { src_extension : ".dat"  dst_extension : ".dat"  converter : dupliro  self_dependency : true }
}
EOF

# The sources, and one ninja edge per source writing the same output name.
{
  echo "rule cp"
  echo "  command = cp \$in \$out"
  for ((d = 0; d < folders; ++d)); do
    folder=$(printf 'd%03d' "$d")
    mkdir -p "$tree/proj/$folder" "$tree/ninja/out/$folder"
    for ((f = 0; f < per_folder; ++f)); do
      name=$(printf 'f%03d.dat' "$f")
      printf '%s/%s\n' "$folder" "$name" > "$tree/proj/$folder/$name"
      echo "build out/$folder/$name: cp ../proj/$folder/$name"
    done
  done
} > "$tree/ninja/build.ninja"
count=$((folders * per_folder))

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Wall time in milliseconds of one run of the command (output discarded).
time_ms() {
  local start end
  start=$(now_ms)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(now_ms)
  echo $((end - start))
}

# Median wall time in milliseconds over $runs runs.
median_ms() {
  local i
  for ((i = 0; i < runs; ++i)); do time_ms "$@"; done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

kovrant() { (cd "$tree/bin" && ./kovrant -root proj "$@"); }
ninja_in() { ninja -C "$tree/ninja" "$@"; }

kovrant_full=$(time_ms kovrant -all)
outputs=$(find "$tree/rsrc/proj/@cache" -type f | wc -l)
[ "$outputs" -eq "$count" ] || { echo "kovrant made $outputs outputs of $count" >&2; exit 1; }
kovrant_noop=$(median_ms kovrant -update)

ninja_full=$(time_ms ninja_in -j"$(nproc)")
ninja_noop=$(median_ms ninja_in)

echo "$count sources in $folders folders, $(nproc) processors"
echo "full:  kovrant -all    ${kovrant_full} ms   ninja -j$(nproc) ${ninja_full} ms   ratio $(awk "BEGIN { printf \"%.1f\", $ninja_full / $kovrant_full }")x"
echo "no-op: kovrant -update ${kovrant_noop} ms   ninja ${ninja_noop} ms   (median of $runs)"

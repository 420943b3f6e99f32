#!/bin/sh
# Whole-process wall time of dupliro copying one 1 KiB file into the
# conversion cache, against cp of the same file; median of many runs.
#   bench/programs/dupliro_bench.sh <build folder> [runs]
set -eu
build=${1:?usage: dupliro_bench.sh <build folder> [runs]}
runs=${2:-200}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/proj/data"
cp "$build/bin/dupliro" "$tree/bin/dupliro"
head -c 1024 /dev/urandom > "$tree/proj/data/one.bin"

# Median wall time in microseconds of running the command $runs times.
median_us() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
    i=$((i + 1))
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

dupliro_us=$(cd "$tree" && median_us "$tree/bin/dupliro" /data/one.bin -root proj)
cmp "$tree/proj/data/one.bin" "$tree/rsrc/proj/@cache/data/one.bin"
mkdir -p "$tree/cp_target"
cp_us=$(median_us cp --preserve=mode,timestamps "$tree/proj/data/one.bin" "$tree/cp_target/one.bin")
echo "dupliro 1 KiB: median ${dupliro_us} us over $runs runs"
echo "cp      1 KiB: median ${cp_us} us over $runs runs"

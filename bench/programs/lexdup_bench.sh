#!/bin/bash
# lexdup on one large text file against `tr -d '\r'` on the same file: wall
# time (median of several runs) and peak memory of each.
#
#   bench/programs/lexdup_bench.sh <build folder> [megabytes] [runs]
#
# The text is a valid unit file of CRLF lines (about 137 MB by default), so
# the same file serves the plain copy and `-format ukv`. Peak memory comes
# from GNU time (/usr/bin/time).
set -euo pipefail
build=${1:?usage: lexdup_bench.sh <build folder> [megabytes] [runs]}
megabytes=${2:-137}
runs=${3:-5}
build=$(cd "$build" && pwd)
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/proj"
cp "$build/bin/lexdup" "$tree/bin/"
# Units of about 80 bytes each until the size is reached.
awk -v bytes=$((megabytes * 1000000)) 'BEGIN {
  printf "UkvNunit\r\n{\r\n"
  for (i = 0; size < bytes; ++i) {
    line = sprintf("vehicle : c%07d\r\n{\r\n\tname: \"some text with a value %d\"\r\n\tspeed: %d\r\n}\r\n", i, i, i * 3)
    printf "%s", line
    size += length(line)
  }
  printf "}\r\n"
}' > "$tree/proj/big.ukv"
input_bytes=$(stat -c %s "$tree/proj/big.ukv")

# "<seconds> <peak KiB>" of one run of a shell command.
measure() {
  /usr/bin/time -f "%e %M" -o "$tree/time.txt" bash -c "$1" > /dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  cat "$tree/time.txt"
}

# Median seconds and largest peak over $runs runs.
median() {
  local i
  for ((i = 0; i < runs; ++i)); do measure "$@"; done |
    sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%s %d", t[int((NR + 1) / 2)], m }'
}

read -r plain_s plain_kb <<< "$(median "cd '$tree/bin' && exec ./lexdup /big.ukv -root proj")"
read -r ukv_s ukv_kb <<< "$(median "cd '$tree/bin' && exec ./lexdup /big.ukv -root proj -format ukv")"
read -r tr_s tr_kb <<< "$(median "exec tr -d '\\r' < '$tree/proj/big.ukv' > '$tree/tr.out'")"
cmp "$tree/tr.out" "$tree/rsrc/proj/@cache/big.ukv"

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }
echo "input $((input_bytes / 1000000)) MB, median of $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "lexdup             ${plain_s} s  peak $((plain_kb / 1024)) MiB  ratio to tr $(ratio "$plain_s" "$tr_s")x"
echo "lexdup -format ukv ${ukv_s} s  peak $((ukv_kb / 1024)) MiB  ratio to tr $(ratio "$ukv_s" "$tr_s")x"
echo "tr -d '\\r'         ${tr_s} s  peak $((tr_kb / 1024)) MiB"
echo "peak memory of lexdup over the input: $(( (plain_kb * 1024 - input_bytes) / 1048576 )) MiB"

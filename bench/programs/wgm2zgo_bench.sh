#!/bin/bash
# wgm2zgo on generated geometries: wall time and peak memory of whole
# conversions.
#
#   bench/programs/wgm2zgo_bench.sh <build folder> [runs]
#
# Scaling: geometries of 10k, 100k and 1M triangles (grid pieces of at most
# 255x254 cells, 65,280 vertices), converted with -discard_bad_triangles
# -merge_part_pieces -optimize_for_vertex_cache, triangles listed in random
# order. Goals: time(1M) / time(10k) <= 150; peak memory of the 1M
# conversion <= 3 x the input file's size + 64 MiB.
# Merge: 10,000 pieces of 100 triangles in one part, with -merge_part_pieces
# at most 2 x the time without it.
# Times are medians of the runs; peak memory is the child's ru_maxrss.
set -euo pipefail
build=${1:?usage: wgm2zgo_bench.sh <build folder> [runs]}
runs=${2:-3}
build=$(cd "$build" && pwd)

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/proj"
cp "$build/bin/wgm2zgo" "$tree/bin/"

# The geometries, each shuffled by its own name.
PYTHONPATH="$(dirname "$0")" python3 - "$tree/proj" <<'PY'
import random, sys
from grid_geometry import grid_shapes, grid_triangles, piece_text
root = sys.argv[1]

def geometry(name, shapes):
    rng = random.Random(name)
    body = []
    vertices = triangles = 0
    for i, (w, h) in enumerate(shapes):
        tris = grid_triangles(w, h, rng)
        body.append(piece_text(i, w, h, tris, True))
        vertices += (w + 1) * (h + 1)
        triangles += len(tris)
    count = len(shapes)
    head = ['Header { FormatVersion: 5 Source: "bench" Type: "geometry" Name: "%s" }\n' % name,
            "Global { VertexCount: %d TriangleCount: %d MaterialCount: 1 PieceCount: %d PartCount: 1 "
            'BoneCount: 0 LocatorCount: 0 Skeleton: "" }\n' % (vertices, triangles, count),
            'Material { Alias: "stone" Effect: "zolk.dif" }\n']
    tail = ['Part { Name: "body" PieceCount: %d LocatorCount: 0 Pieces: %s Locators: }\n'
            % (count, " ".join(str(i) for i in range(count)))]
    with open("%s/%s.wgm" % (root, name), "w") as f:
        f.write("".join(head + body + tail))

geometry("t10k", grid_shapes(10000))
geometry("t100k", grid_shapes(100000))
geometry("t1m", grid_shapes(1000000))
geometry("merge", [(10, 5)] * 10000)
PY

# "<seconds> <peak KiB>" of one conversion.
measure() { python3 "$(dirname "$0")/measure_run.py" "$tree/bin/wgm2zgo" "$@"; }

# Median seconds and largest peak over $runs runs.
median() {
  local i
  for ((i = 0; i < runs; ++i)); do measure "$@"; done |
    sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%s %d", t[int((NR + 1) / 2)], m }'
}

all=(-discard_bad_triangles -merge_part_pieces -optimize_for_vertex_cache)
echo "median of $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A seconds
for name in t10k t100k t1m; do
  read -r s kb <<< "$(median "/$name.wgm" -root proj "${all[@]}")"
  bytes=$(stat -c %s "$tree/proj/$name.wgm")
  seconds[$name]=$s
  printf "%-6s input %4d MiB  %8s s  peak %5d MiB\n" "$name" $((bytes / 1048576)) "$s" $((kb / 1024))
  if [ "$name" = t1m ]; then
    limit=$(( (3 * bytes + 64 * 1048576) / 1024 ))
    echo "peak of the 1M conversion: $((kb / 1024)) MiB, goal at most $((limit / 1024)) MiB (3 x input + 64 MiB)"
  fi
done
awk -v a="${seconds[t1m]}" -v b="${seconds[t10k]}" 'BEGIN { printf "time(1M) / time(10k) = %.1f (goal at most 150)\n", a / b }'
read -r plain _ <<< "$(median /merge.wgm -root proj)"
read -r merged _ <<< "$(median /merge.wgm -root proj -merge_part_pieces)"
awk -v a="$merged" -v b="$plain" \
  'BEGIN { printf "10,000 pieces: %s s with -merge_part_pieces, %s s without, ratio %.2f (goal at most 2)\n", a, b, a / b }'

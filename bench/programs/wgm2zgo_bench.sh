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

# generate <file> <triangles> <max cells per piece side> <pieces per part: all in one>
python3 - "$tree/proj" <<'PY'
import random, sys
root = sys.argv[1]

def piece_text(index, w, h, out, rng):
    n = (w + 1) * (h + 1)
    tris = []
    for y in range(h):
        for x in range(w):
            a = y * (w + 1) + x
            tris.append((a, a + 1, a + w + 1))
            tris.append((a + 1, a + w + 2, a + w + 1))
    rng.shuffle(tris)
    out.append("Piece { Index: %d Material: 0 VertexCount: %d TriangleCount: %d StreamCount: 3\n" % (index, n, len(tris)))
    out.append(' Stream { Format: FLOAT3 Tag: "_POSITION"\n')
    out.extend("  %d ( %d.0 %d.0 %d.0 )\n" % (y * (w + 1) + x, x, y, index) for y in range(h + 1) for x in range(w + 1))
    out.append(' }\n Stream { Format: FLOAT3 Tag: "_NORMAL"\n')
    out.extend("  %d ( 0.0 0.0 1.0 )\n" % v for v in range(n))
    out.append(' }\n Stream { Format: FLOAT4 Tag: "_RGBA"\n')
    out.extend("  %d ( 1.0 1.0 1.0 1.0 )\n" % v for v in range(n))
    out.append(" }\n Triangles {\n")
    out.extend("  %d ( %d %d %d )\n" % (i, t[0], t[1], t[2]) for i, t in enumerate(tris))
    out.append(" }\n}\n")
    return n, len(tris)

def geometry(name, shapes):
    rng = random.Random(name)
    body = []
    vertices = triangles = 0
    for i, (w, h) in enumerate(shapes):
        n, t = piece_text(i, w, h, body, rng)
        vertices += n
        triangles += t
    count = len(shapes)
    head = ['Header { FormatVersion: 5 Source: "bench" Type: "geometry" Name: "%s" }\n' % name,
            "Global { VertexCount: %d TriangleCount: %d MaterialCount: 1 PieceCount: %d PartCount: 1 "
            'BoneCount: 0 LocatorCount: 0 Skeleton: "" }\n' % (vertices, triangles, count),
            'Material { Alias: "stone" Effect: "zolk.dif" }\n']
    tail = ['Part { Name: "body" PieceCount: %d LocatorCount: 0 Pieces: %s Locators: }\n'
            % (count, " ".join(str(i) for i in range(count)))]
    with open("%s/%s.wgm" % (root, name), "w") as f:
        f.write("".join(head + body + tail))

def grid_pieces(triangles):
    shapes = []
    while triangles > 0:
        cells = min(triangles // 2, 255 * 254)
        w = min(255, cells)
        h = max(1, cells // w)
        shapes.append((w, h))
        triangles -= 2 * w * h
    return shapes

geometry("t10k", grid_pieces(10000))
geometry("t100k", grid_pieces(100000))
geometry("t1m", grid_pieces(1000000))
geometry("merge", [(10, 5)] * 10000)
PY

# "<seconds> <peak KiB>" of one conversion.
measure() {
  python3 - "$tree/bin/wgm2zgo" "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
result = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=sys.argv[1].rsplit("/", 1)[0])
seconds = time.monotonic() - start
if result.returncode != 0:
    sys.stderr.write(result.stderr.decode())
    sys.exit(1)
print("%.3f %d" % (seconds, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
PY
}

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

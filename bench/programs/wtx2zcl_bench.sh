#!/bin/bash
# wtx2zcl on a generated collision model of 100,000 triangles against
# wgm2zgo (no options) on a geometry of the same pieces: wall time (median
# of several runs) and peak memory of each. Both spend their time reading
# text; the goal is wtx2zcl at most 2 x wgm2zgo.
#
#   bench/programs/wtx2zcl_bench.sh <build folder> [runs] [triangles]
#
# The pieces are grids of at most 255 x 254 cells (65,280 vertices, within
# 16-bit trimesh indices), triangles in random order, with the same
# positions in both files; the geometry also has the normals and
# colours it needs.
# Peak memory is the child's ru_maxrss.
set -euo pipefail
build=${1:?usage: wtx2zcl_bench.sh <build folder> [runs] [triangles]}
runs=${2:-5}
triangles=${3:-100000}
build=$(cd "$build" && pwd)
for program in wtx2zcl wgm2zgo; do
  [ -x "$build/bin/$program" ] || { echo "$build/bin/$program is needed" >&2; exit 1; }
done

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/proj" "$tree/base/effect/def"
cp "$build/bin/wtx2zcl" "$build/bin/wgm2zgo" "$tree/bin/"
cp "$(dirname "$0")/../../data/base/effect/def/effect_family.ukv" "$tree/base/effect/def/"

PYTHONPATH="$(dirname "$0")" python3 - "$tree/proj" "$triangles" <<'PY'
import random, sys
from grid_geometry import grid_shapes, grid_triangles, piece_text
root, wanted = sys.argv[1], int(sys.argv[2])

shapes = grid_shapes(wanted)
rng = random.Random(wanted)
pieces, geometry_pieces = [], []
vertices = triangles = 0
for index, (w, h) in enumerate(shapes):
    tris = grid_triangles(w, h, rng)
    pieces.append(piece_text(index, w, h, tris, False))
    geometry_pieces.append(piece_text(index, w, h, tris, True))
    vertices += (w + 1) * (h + 1)
    triangles += len(tris)
count = len(shapes)
piece_list = " ".join(str(i) for i in range(count))

with open(root + "/hull.wcl", "w") as f:
    f.write('Header { FormatVersion: 2 Source: "bench" Type: "collision" Name: "hull" }\n')
    f.write("Global { VertexCount: %d TriangleCount: %d MaterialCount: 1 PieceCount: %d PartCount: 1 "
            "LocatorCount: 1 }\n" % (vertices, triangles, count))
    f.write('Material { Alias: "stone" Effect: "zolk.dif" }\n')
    f.writelines(pieces)
    f.write('Part { Name: "body" PieceCount: %d LocatorCount: 1 Pieces: %s Locators: 0 }\n' % (count, piece_list))
    f.write('Locator { Name: "bumper" Index: 0 Position: ( 0.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) '
            'Alias: "rubber" Weight: 1.0 Type: "Box" Parameters: ( 1.0 1.0 1.0 0.0 ) }\n')
with open(root + "/hull.wtx", "w") as f:
    f.write('Header { FormatVersion: 1 Source: "bench" Type: "model" Name: "hull" }\n'
            "Global { LookCount: 1 VariantCount: 1 PartCount: 1 MaterialCount: 1 }\n"
            'Look { Name: "default" Material { Alias: "stone" Effect: "zolk.dif" AttributeCount: 1 TextureCount: 0\n'
            '  Attribute { Format: STRING Tag: "substance" Value: ( "concrete" ) } } }\n'
            'Variant { Name: "default" Part { Name: "body" AttributeCount: 1\n'
            '  Attribute { Format: INT Tag: "visible" Value: ( 1 ) } } }\n')
with open(root + "/hull.wgm", "w") as f:
    f.write('Header { FormatVersion: 5 Source: "bench" Type: "geometry" Name: "hull" }\n')
    f.write("Global { VertexCount: %d TriangleCount: %d MaterialCount: 1 PieceCount: %d PartCount: 1 "
            'BoneCount: 0 LocatorCount: 0 Skeleton: "" }\n' % (vertices, triangles, count))
    f.write('Material { Alias: "stone" Effect: "zolk.dif" }\n')
    f.writelines(geometry_pieces)
    f.write('Part { Name: "body" PieceCount: %d LocatorCount: 0 Pieces: %s Locators: }\n' % (count, piece_list))
print("%d triangles in %d pieces" % (triangles, count))
PY

# "<seconds> <peak KiB>" of one conversion.
measure() { python3 "$(dirname "$0")/measure_run.py" "$@"; }

# Median seconds and largest peak over $runs runs, the two programs taking
# turns so that a change of load hits both alike.
declare -a zcl_runs zgo_runs
for ((i = 0; i < runs; ++i)); do
  zcl_runs+=("$(measure "$tree/bin/wtx2zcl" /hull.wcl -root proj)")
  zgo_runs+=("$(measure "$tree/bin/wgm2zgo" /hull.wgm -root proj)")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 } END { printf "%s %d", t[int((NR + 1) / 2)], m }'; }
read -r zcl_s zcl_kb <<< "$(median "${zcl_runs[@]}")"
read -r zgo_s zgo_kb <<< "$(median "${zgo_runs[@]}")"
echo "median of $runs runs, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "wtx2zcl  input %3d MiB  %7s s  peak %4d MiB\n" $(( $(stat -c %s "$tree/proj/hull.wcl") / 1048576 )) "$zcl_s" $((zcl_kb / 1024))
printf "wgm2zgo  input %3d MiB  %7s s  peak %4d MiB\n" $(( $(stat -c %s "$tree/proj/hull.wgm") / 1048576 )) "$zgo_s" $((zgo_kb / 1024))
awk -v a="$zcl_s" -v b="$zgo_s" 'BEGIN { printf "wtx2zcl / wgm2zgo = %.2f (goal at most 2)\n", a / b }'

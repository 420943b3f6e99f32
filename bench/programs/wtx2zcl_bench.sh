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
#
# Parts: models of 4,000 and 16,000 parts (one quad piece each), every part
# shown by the one variant, which finds each collision part by its name.
# Goal: time(16,000) / time(4,000) at most 5 (the work is linear in the
# parts; comparing every shown part with every collision part made it 20).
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

# The parts models, and the median of their runs.
python3 - "$tree/proj" <<'PY'
import sys
root = sys.argv[1]
for parts in (4000, 16000):
    quad = ("Piece { Index: %d Material: 0 VertexCount: 4 TriangleCount: 2 StreamCount: 1\n"
            ' Stream { Format: FLOAT3 Tag: "_POSITION" 0 ( 0.0 0.0 0.0 ) 1 ( 1.0 0.0 0.0 ) 2 ( 0.0 1.0 0.0 ) 3 ( 1.0 1.0 0.0 ) }\n'
            " Triangles { 0 ( 0 1 2 ) 1 ( 1 3 2 ) }\n}\n")
    with open("%s/parts%d.wcl" % (root, parts), "w") as f:
        f.write('Header { FormatVersion: 2 Source: "bench" Type: "collision" Name: "parts" }\n'
                "Global { VertexCount: %d TriangleCount: %d MaterialCount: 1 PieceCount: %d PartCount: %d "
                "LocatorCount: 0 }\n" % (4 * parts, 2 * parts, parts, parts))
        f.write('Material { Alias: "stone" Effect: "zolk.dif" }\n')
        f.writelines(quad % i for i in range(parts))
        f.writelines('Part { Name: "p%d" PieceCount: 1 LocatorCount: 0 Pieces: %d Locators: }\n' % (i, i)
                     for i in range(parts))
    with open("%s/parts%d.wtx" % (root, parts), "w") as f:
        f.write('Header { FormatVersion: 1 Source: "bench" Type: "model" Name: "parts" }\n'
                "Global { LookCount: 1 VariantCount: 1 PartCount: %d MaterialCount: 1 }\n" % parts)
        f.write('Look { Name: "default" Material { Alias: "stone" Effect: "zolk.dif" AttributeCount: 0 '
                "TextureCount: 0 } }\n")
        f.write('Variant { Name: "default"\n')
        f.writelines('Part { Name: "p%d" AttributeCount: 1 Attribute { Format: INT Tag: "visible" Value: ( 1 ) } }\n'
                     % i for i in range(parts))
        f.write("}\n")
PY
declare -A parts_s
for parts in 4000 16000; do
  part_runs=()
  for ((i = 0; i < runs; ++i)); do part_runs+=("$(measure "$tree/bin/wtx2zcl" "/parts$parts.wcl" -root proj)"); done
  read -r parts_s[$parts] kb <<< "$(median "${part_runs[@]}")"
  printf "wtx2zcl  %5d parts    %7s s  peak %4d MiB\n" "$parts" "${parts_s[$parts]}" $((kb / 1024))
done
awk -v a="${parts_s[16000]}" -v b="${parts_s[4000]}" \
  'BEGIN { printf "time(16,000 parts) / time(4,000 parts) = %.1f (goal at most 5)\n", a / b }'

#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs (Release),
# installs them into a local installation tree, copies the sample project and
# its rules file into it, brings the project's conversion cache up to date
# with kovrant, shows what was converted (and the DDS files' properties),
# converts everything again to show texdup's build cache at work, shows what
# the format readers make of the sample's intermediate model files
# (build/tests/wyn_dump), and ends with a one-line summary.
#
#   scripts/run.sh [installation tree]     (default: build/example-install)
#
# The tree is made anew on every run. A folder is only emptied when this
# script made it (it holds the marker file below); any other folder that is
# not empty is refused untouched.
set -euo pipefail
cd "$(dirname "$0")/.."

tree=${1:-build/example-install}
marker=.made-by-scripts-run
# Checked before the build, so a refusal costs nothing.
if [ -e "$tree" ] || [ -L "$tree" ]; then
  if [ ! -d "$tree" ]; then
    echo "run.sh: '$tree' exists and is not a folder; name another installation tree." >&2
    exit 1
  fi
  if [ ! -f "$tree/$marker" ] && [ -n "$(ls -A "$tree")" ]; then
    echo "run.sh: '$tree' is not empty and was not made by scripts/run.sh; name an empty or new folder." >&2
    exit 1
  fi
fi

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target programs wyn_dump

# Empties the folder, never removing the folder itself nor following links
# out of it.
mkdir -p "$tree"
find "$tree/" -mindepth 1 -delete
touch "$tree/$marker"
cmake --install build --prefix "$tree" >/dev/null
cp -r examples/sample "$tree/sample"
cp examples/kovrant.ukv "$tree/bin/kovrant.ukv"
tree=$(cd "$tree" && pwd)
# texdup's shared build cache (its -build_cache option in the rules file).
export ZARUN_TOOLS_BUILD_CACHE_DIR="$tree/build-cache"

echo "== kovrant -root sample -update (in $tree/bin)"
status=0
(cd "$tree/bin" && ./kovrant -root sample -update) || status=$?
echo
echo "== $tree/bin/mass_convert.log"
tr -d '\r' < "$tree/bin/mass_convert.log"
echo
echo "== conversion cache and dependency files under $tree/rsrc/sample"
(cd "$tree/rsrc/sample" && find . -type f | sort)
converted=$({ find "$tree/rsrc/sample/@cache" -type f 2>/dev/null || true; } | wc -l)
echo
echo "== the DDS files texdup made: bytes, width x height, mip levels, DXGI format (legacy: no DX10 header)"
while IFS= read -r dds; do
  field() { od -An -tu4 -j"$1" -N4 "$dds" | tr -d ' '; }
  format=legacy
  [ "$(od -An -c -j84 -N4 "$dds" | tr -d ' ')" = DX10 ] && format=$(field 128)
  echo "${dds#"$tree/rsrc/sample/@cache"}: $(stat -c%s "$dds") bytes, $(field 16)x$(field 12), $(field 28) levels, DXGI $format"
done < <(find "$tree/rsrc/sample/@cache/textures" -name '*.dds' | sort)
echo "== compiled geometries (wgm2zgo), and the dependency file of models/man/body.zgo with its skeleton"
(cd "$tree/rsrc/sample/@cache" && find . -name '*.zgo' -printf '%p %s bytes\n' | sort)
tr -d '\r' < "$tree/rsrc/sample/@dep/models/man/body.zgo" || status=1
echo "== the model descriptor (wtx2zdx), the material it generated and the runtime materials (mtl2rnd), each with its dependency file"
for output in /models/crate/crate.zdx /automat/c4/c4a81fa0afada79c.mat /material/wall.mat /material/road/asphalt.mat; do
  echo "$output: $(stat -c%s "$tree/rsrc/sample/@cache$output" 2>/dev/null || echo missing) bytes"
  tr -d '\r' < "$tree/rsrc/sample/@dep$output" | sed 's/^/  /' || status=1
done
echo
echo "== a second run converts nothing"
(cd "$tree/bin" && ./kovrant -root sample -update) || status=$?

# An animation and the skinned geometry of one skeleton carry the same
# skeleton hash; the animation lists the skeleton as its second source, so
# touching the skeleton converts it again.
echo
echo "== skeleton hash of anim/walk.zan (bytes 12-19) and models/man/body.zgo (bytes 24-31)"
for entry in "anim/walk.zan 12" "models/man/body.zgo 24"; do
  read -r output offset <<<"$entry"
  if [ -f "$tree/rsrc/sample/@cache/$output" ]; then
    echo "$output:$(od -An -tx1 -j "$offset" -N 8 "$tree/rsrc/sample/@cache/$output")"
  fi
done
if [ -f "$tree/rsrc/sample/@dep/anim/walk.zan" ]; then
  echo "-- dependency file of anim/walk.zan"
  tr -d '\r' < "$tree/rsrc/sample/@dep/anim/walk.zan"
  echo
  echo "== touch skel/man.wsk; kovrant -root sample -update converts again (its log):"
  touch "$tree/sample/skel/man.wsk"
  (cd "$tree/bin" && ./kovrant -root sample -update >/dev/null 2>&1) || status=$?
  tr -d '\r' < "$tree/bin/mass_convert.log" | grep -oE '(wnm2zan|wgm2zgo) \S+' | sort -u || true
fi
echo
echo "== -all converts everything again: texdup takes its images from the build cache ($ZARUN_TOOLS_BUILD_CACHE_DIR)"
(cd "$tree/bin" && ./kovrant -root sample -all) | tr -d '\r' | grep -E 'texdup|applied from cache' || status=$?

# Intermediate model files: the header and global counts that wyn_dump reads.
echo
echo "== the sample's intermediate model files as the format readers read them (header and global counts)"
errors=$(mktemp)
while IFS= read -r file; do
  resource=${file#examples/sample}
  echo "-- $resource"
  if dump=$(build/tests/wyn_dump "${file##*.}" "$file" "$resource" 2>"$errors"); then
    grep -E '^(header|global)\.' <<<"$dump"
  else
    tr -d '\r' < "$errors"
    echo "failed"
    status=1
  fi
done < <(find examples/sample -type f \( -name '*.wgm' -o -name '*.wsk' -o -name '*.wnm' -o -name '*.wtx' -o -name '*.wcl' \
  -o -name '*.wfb' \) | sort)
rm -f "$errors"
echo
echo "== $converted resources converted; outputs in $tree/rsrc/sample/@cache (dependency files in $tree/rsrc/sample/@dep)"
exit "$status"

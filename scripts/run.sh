#!/usr/bin/env bash
# The main job: installs what is missing, builds the programs (Release),
# installs them into a local installation tree, copies the sample project and
# its rules file into it, brings the project's conversion cache up to date
# with kovrant, shows what was converted, shows what the format readers make
# of the sample's files that have no converter yet (build/tests/tobj_dump,
# build/tests/wyn_dump), and ends with a one-line summary.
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
cmake --build build --target programs tobj_dump wyn_dump

# Empties the folder, never removing the folder itself nor following links
# out of it.
mkdir -p "$tree"
find "$tree/" -mindepth 1 -delete
touch "$tree/$marker"
cmake --install build --prefix "$tree" >/dev/null
cp -r examples/sample "$tree/sample"
cp examples/kovrant.ukv "$tree/bin/kovrant.ukv"
tree=$(cd "$tree" && pwd)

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

# Texture-object definitions have no converter yet: the reader's test tool
# shows what it reads (the block and the resolved map names), or the
# messages and "failed", which fails the run.
echo
echo "== intermediate files of the sample project (read by the format readers; their converters come later)"
messages=$(mktemp)
while IFS= read -r file; do
  resource=${file#examples/sample}
  echo "-- $resource"
  if output=$(build/tests/tobj_dump "$file" "$resource" 2>"$messages"); then
    grep -E '^(block |map_names\[[0-9]\] "[^"])' <<<"$output" || true
  else
    tr -d '\r' < "$messages"
    echo "failed"
    status=1
  fi
done < <(find examples/sample -name '*.tobj' | sort)
rm -f "$messages"
# Intermediate model files: the header and global counts that wyn_dump reads.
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

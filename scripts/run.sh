#!/usr/bin/env bash
# The main job: installs what is missing, builds (Release), installs the
# programs into a local installation tree, copies the sample project and its
# rules file into it, brings the project's conversion cache up to date with
# kovrant, shows what was converted, and shows what the format readers make
# of the sample's files that have no converter yet.
#
#   scripts/run.sh [installation tree]     (default: build/example-install)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DZARUN_BENCH=ON

tree=${1:-build/example-install}
rm -rf "$tree"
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
echo
echo "== a second run converts nothing"
(cd "$tree/bin" && ./kovrant -root sample -update) || status=$?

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
exit "$status"

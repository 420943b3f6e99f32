#!/usr/bin/env bash
# The layer check on a tiny tree (low < mid < top): the tree as it is passes;
# each case adds one file or changes the order and expects the check's exit
# code and a line of its report.
# usage: check_layers_test.sh <check-layers> <fixture folder>
set -uo pipefail
check=$1
fixture=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# name | file to write (relative to the tree) | its text | exit code | expected text in the report
cases=(
  'tree as it is|||0|5 files, 0 includes'
  'include of a higher area|low/up.h|#include "mid/middle.h"|1|low/up.h:1: low includes mid/middle.h (mid)'
  'include of the top from the middle|mid/later.cpp|\n\n#include "top/app.h"|1|mid/later.cpp:3: mid includes top/app.h (top)'
  'relative include climbing up|low/rel.h|#include "../top/app.h"|1|low/rel.h:1: low includes ../top/app.h (top)'
  'angle-bracket include of a higher area|mid/angle.h|#include <top/app.h>|1|mid/angle.h:1: mid includes top/app.h (top)'
  'include of a lower area|top/down.cpp|#include "low/base.h"|0|0 includes'
  'include that resolves to nothing here|low/sys.h|#include <vector>\n#include "low/nothing.h"|0|0 includes'
  'file in an unlisted folder|extra/odd.cpp|#include "low/base.h"|1|extra/odd.cpp: in no area of the layer order'
  'include of an unlisted folder|mid/stray.h|#include "extra/odd.h"|1|mid/stray.h:1: mid includes extra/odd.h (no area)'
  'other files are not read|top/notes.txt|#include "top/app.h"|0|5 files, 0 includes'
)

run_case() {
  local name=$1 file=$2 text=$3 want_rc=$4 want_text=$5 doc=${6:-$fixture/layers.md}
  rm -rf "$work/src" && cp -r "$fixture/src" "$work/src"
  if [ -n "$file" ]; then
    mkdir -p "$(dirname "$work/src/$file")"
    printf '%b\n' "$text" > "$work/src/$file"
    # Files an include names must exist for the include to count.
    [ "$file" = mid/stray.h ] && mkdir -p "$work/src/extra" && : > "$work/src/extra/odd.h"
  fi
  local out rc
  out=$("$check" --src "$work/src" --doc "$doc" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want_rc" ] || ! grep -qF -- "$want_text" <<<"$out"; then
    echo "FAIL: $name: exit $rc (want $want_rc), report:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

for c in "${cases[@]}"; do
  IFS='|' read -r name file text want_rc want_text <<<"$c"
  run_case "$name" "$file" "$text" "$want_rc" "$want_text"
done

# The order is read from the document: reversed, the same tree fails; without
# a layers block the check cannot run.
printf '```layers\ntop\nmid\nlow\n```\n' > "$work/reversed.md"
run_case 'order read from the document' '' '' 1 'mid/middle.h:2: mid includes low/base.h (low)' "$work/reversed.md"
printf '# no order here\n' > "$work/none.md"
run_case 'document without an order' '' '' 2 'has no ```layers block' "$work/none.md"

echo "$((${#cases[@]} + 2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]

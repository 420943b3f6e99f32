#!/bin/bash
# The driver against ninja and cp on the same copy work: a generated project
# of small sources in many folders, converted through kovrant, and an
# equivalent build.ninja with one `cp` edge per file. Two trees:
#
#   lexdup   every output has a dependency file (the case of every real
#            converter): the headline
#   dupliro  outputs are their own dependency (self_dependency), no
#            dependency files
#
#   bench/programs/kovrant_bench.sh <build folder> [folders] [files per folder] [runs]
#
# For each tree: the full conversion (kovrant -all over an empty cache) against
# `cp -a` of the source tree, and the no-op run (kovrant -update with nothing
# to do) against ninja's no-op on the build.ninja, each the median of [runs]
# runs, with the ratio ours / anchor; and the run after one edited source
# (kovrant -update, ninja) likewise.
set -euo pipefail
build=${1:?usage: kovrant_bench.sh <build folder> [folders] [files per folder] [runs]}
folders=${2:-200}
per_folder=${3:-100}
runs=${4:-5}
build=$(cd "$build" && pwd)
command -v ninja > /dev/null || { echo "ninja is needed" >&2; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/bin" "$tree/ninja/out"
cp "$build/bin/kovrant" "$build/bin/dupliro" "$build/bin/lexdup" "$tree/bin/"
# dupliro writes no dependency file: its outputs are their own sources
# (self_dependency), fresh while they are as new as the source. Without it
# every output would count as stale and the no-op run would copy everything.
cat > "$tree/bin/kovrant.ukv" <<'RULES'
UkvNunit
{
config : config { rulelists[] : rules }
rulelist : rules { elements[] : texts  elements[] : data }
rule : texts { src_extension : ".txt"  dst_extension : ".txt"  converter : lexdup }
rule : data { src_extension : ".dat"  dst_extension : ".dat"  converter : dupliro  self_dependency : true }
}
RULES

# A project `name` of sources with `extension`, and one ninja edge per source
# writing the same output name.
make_tree() {
  local name=$1 extension=$2 d f folder file
  mkdir -p "$tree/$name" "$tree/ninja/$name"
  {
    echo "rule cp"
    echo "  command = cp \$in \$out"
    for ((d = 0; d < folders; ++d)); do
      folder=$(printf 'd%03d' "$d")
      mkdir -p "$tree/$name/$folder"
      for ((f = 0; f < per_folder; ++f)); do
        file=$(printf 'f%03d%s' "$f" "$extension")
        printf '%s/%s\r\n' "$folder" "$file" > "$tree/$name/$folder/$file"
        echo "build out/$folder/$file: cp ../../$name/$folder/$file"
      done
    done
  } > "$tree/ninja/$name/build.ninja"
}
make_tree texts .txt
make_tree data .dat
count=$((folders * per_folder))

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Wall time in milliseconds of one run of the command (output discarded).
time_ms() {
  local start end
  start=$(now_ms)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(now_ms)
  echo $((end - start))
}

# Median wall time in milliseconds over $runs runs; `prepare` runs untimed
# before each.
median_ms() {
  local prepare=$1 i
  shift
  for ((i = 0; i < runs; ++i)); do
    $prepare
    time_ms "$@"
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

ratio() { awk "BEGIN { printf \"%.2f\", $1 / ($2 > 0 ? $2 : 1) }"; }

echo "$count sources in $folders folders per tree, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for project in texts data; do
  kovrant() { (cd "$tree/bin" && ./kovrant -root "$project" "$@"); }
  clear_outputs() { rm -rf "$tree/rsrc/$project" "$tree/cp_copy"; }
  copy_tree() { cp -a "$tree/$project" "$tree/cp_copy"; }
  kovrant_full=$(median_ms clear_outputs kovrant -all)
  outputs=$(find "$tree/rsrc/$project/@cache" -type f | wc -l)
  [ "$outputs" -eq "$count" ] || { echo "kovrant made $outputs outputs of $count" >&2; exit 1; }
  cp_full=$(median_ms clear_outputs copy_tree)
  kovrant -all > /dev/null 2>&1  # the outputs again, after the last clear
  kovrant_noop=$(median_ms true kovrant -update)
  ninja -C "$tree/ninja/$project" -j"$(nproc)" > /dev/null
  ninja_noop=$(median_ms true ninja -C "$tree/ninja/$project")
  # One source edited before each run: its time two seconds ahead, so that
  # it is still newer than the output that the run before wrote.
  extension=$([ "$project" = texts ] && echo .txt || echo .dat)
  edit_one() { touch -d "@$(( $(date +%s) + 2 ))" "$tree/$project/d000/f000$extension"; }
  kovrant_edit=$(median_ms edit_one kovrant -update)
  ninja_edit=$(median_ms edit_one ninja -C "$tree/ninja/$project")
  converter=$([ "$project" = texts ] && echo lexdup || echo dupliro)
  echo "$converter tree:"
  echo "  full:  kovrant -all    ${kovrant_full} ms   cp -a ${cp_full} ms   ratio $(ratio "$kovrant_full" "$cp_full")x"
  echo "  no-op: kovrant -update ${kovrant_noop} ms   ninja ${ninja_noop} ms   ratio $(ratio "$kovrant_noop" "$ninja_noop")x"
  echo "  edit:  kovrant -update ${kovrant_edit} ms   ninja ${ninja_edit} ms   ratio $(ratio "$kovrant_edit" "$ninja_edit")x"
done
echo "(medians of $runs runs)"

#!/bin/bash
# Runs the same whole-map runs with two builds and compares every byte they
# leave: the result images, "tmp", "stdout.txt" and "stderr.txt".
#
#   tools/compare-run-bytes.sh BASE_BUILD NEW_BUILD [WORK_DIR]
#
# BASE_BUILD and NEW_BUILD are build folders (build/release of two commits).
# The runs: the bundled example (IDA) on 1 and 2 threads, the same with
# GeoTIFF results, a GeoTIFF series, a run stopped by SIGTERM and resumed
# (against the uninterrupted run), and, when mpirun is found, three processes.
# Exit status 0 when every compared file is the same.
set -u
base_build=$(realpath "$1")
new_build=$(realpath "$2")
work=${3:-$(mktemp -d /tmp/orvi-compare.XXXXXX)}
mkdir -p "$work"
here=$(cd "$(dirname "$0")/.." && pwd)
base_orvi="$base_build/programs/cli/orvi"
new_orvi="$new_build/programs/cli/orvi"
make_example="$base_build/tools/make-example/orvi-make-example"
for program in "$base_orvi" "$new_orvi" "$make_example"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 2; }
done

failures=0

# A fresh copy of the example in $1 (a GeoTIFF series when $2 is "geotiff",
# a taller series when it is "tall").
prepare() {
  rm -rf "$1"
  case "${2:-}" in
    geotiff) "$make_example" --out "$1" --geotiff >/dev/null ;;
    tall) "$make_example" --out "$1" --size 256 1024 >/dev/null ;;
    *) cp -r "$here/examples/sahel" "$1"
       rm -f "$1/tmp" "$1/stdout.txt" "$1/stderr.txt" "$1"/results/* ;;
  esac
}

# compare NAME FOLDER_A FOLDER_B: every result, tmp and trace file.
compare() {
  local name=$1 a=$2 b=$3 differ=0
  local files
  files=$( (cd "$a" && ls tmp stdout.txt stderr.txt results/* 2>/dev/null; \
            cd "$b" && ls tmp stdout.txt stderr.txt results/* 2>/dev/null) | sort -u)
  for f in $files; do
    if ! cmp -s "$a/$f" "$b/$f"; then
      echo "  $name: $f differs" >&2
      differ=1
    fi
  done
  if [ -z "$files" ]; then echo "  $name: nothing written" >&2; differ=1; fi
  if [ $differ = 0 ]; then echo "same   $name ($(echo $files | wc -w) files)"; else echo "DIFFER $name"; failures=$((failures + 1)); fi
}

# run_pair NAME KIND ARGS...: the run with both builds, then the comparison.
run_pair() {
  local name=$1 kind=$2
  shift 2
  for side in base new; do
    local orvi=$base_orvi
    [ $side = new ] && orvi=$new_orvi
    prepare "$work/$name.$side" "$kind"
    (cd "$work/$name.$side" && "$orvi" run "$@" sahel.ini >console.txt 2>&1)
    echo "$?" >"$work/$name.$side/status.txt"
  done
  compare "$name" "$work/$name.base" "$work/$name.new"
  cmp -s "$work/$name.base/status.txt" "$work/$name.new/status.txt" ||
    { echo "  $name: exit status differs" >&2; failures=$((failures + 1)); }
}

run_pair ida-1 plain --threads 1
run_pair ida-2 plain --threads 2
run_pair ida-gtiff-2 plain --threads 2 --format GTiff
run_pair geotiff-1 geotiff --threads 1
run_pair geotiff-2 geotiff --threads 2
run_pair tall-2 tall --threads 2 --block-lines 7

# Stopped by SIGTERM once the pixel loop has taken a checkpoint, then resumed:
# the same bytes as the uninterrupted run of the base build.
for side in base new; do
  orvi=$base_orvi
  [ $side = new ] && orvi=$new_orvi
  folder="$work/resume.$side"
  prepare "$folder" tall
  (cd "$folder" && exec "$orvi" run --threads 1 --block-lines 4 --checkpoint-seconds 0 sahel.ini \
     >console.txt 2>&1) &
  pid=$!
  for _ in $(seq 1 600); do
    grep -Eq "^lines [1-9]" "$folder/results/sahel_.orvi-checkpoint" 2>/dev/null && break
    sleep 0.05
  done
  kill -TERM $pid 2>/dev/null
  wait $pid
  echo "  resume.$side: stopped with status $?"
  (cd "$folder" && "$orvi" run --threads 2 --resume sahel.ini >>console.txt 2>&1)
  echo "  resume.$side: resumed with status $?"
  compare "resume.$side" "$work/tall-2.base" "$folder"
done

if command -v mpirun >/dev/null; then
  for side in base new; do
    orvi=$base_orvi
    [ $side = new ] && orvi=$new_orvi
    prepare "$work/mpi.$side" plain
    (cd "$work/mpi.$side" && timeout -s KILL 300 mpirun --allow-run-as-root --oversubscribe -n 3 \
       "$orvi" run --threads 1 sahel.ini >console.txt 2>&1 </dev/null)
  done
  compare mpi-3 "$work/mpi.base" "$work/mpi.new"
  compare mpi-3-vs-one "$work/ida-1.base" "$work/mpi.new"
fi

echo "work folder: $work"
if [ $failures = 0 ]; then echo "all the same"; exit 0; fi
echo "$failures comparison(s) differ"
exit 1

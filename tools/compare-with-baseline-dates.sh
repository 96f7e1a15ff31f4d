#!/bin/bash
# Runs the bundled example (examples/sahel) and its GeoTIFF form with a
# baseline build and with this build, each in its own copy, and compares
# every file the runs leave: the result images, "tmp", "stdout.txt" and
# "stderr.txt" (byte for byte), and the programs' standard output without the
# line that gives the run's duration.
#
#   tools/compare-with-baseline-dates.sh [BASELINE_ORVI [NEW_BUILD_DIR]]
#
# BASELINE_ORVI defaults to /work/baseline/release/programs/cli/orvi and
# NEW_BUILD_DIR to build/release. The GeoTIFF form is made by this build's
# orvi-make-example. Exit status 0 when everything is identical.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
baseline=${1:-/work/baseline/release/programs/cli/orvi}
build=${2:-$here/build/release}
new=$build/programs/cli/orvi
maker=$build/tools/make-example/orvi-make-example
for program in "$baseline" "$new" "$maker"; do
    [ -x "$program" ] || { echo "not found: $program" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The example as bundled, without the files a run leaves.
copy_example() {
    mkdir -p "$1/results"
    for f in "$here"/examples/sahel/*; do
        case $(basename "$f") in stdout.txt|stderr.txt|tmp|results) ;; *) cp -r "$f" "$1/" ;; esac
    done
}

compare_runs() {  # NAME DIR_A DIR_B
    local name=$1 a=$2 b=$3 files
    files=$(cd "$a" && find . -type f ! -name 'summary.txt' | sort)
    if [ "$files" != "$(cd "$b" && find . -type f ! -name 'summary.txt' | sort)" ]; then
        echo "$name: the runs leave different files" >&2
        diff <(cd "$a" && find . -type f | sort) <(cd "$b" && find . -type f | sort) >&2
        status=1
    fi
    for f in $files; do
        if ! cmp -s "$a/$f" "$b/$f"; then
            echo "$name: $f differs" >&2
            status=1
        fi
    done
    # The summary without its duration.
    if ! diff <(sed 's/, [0-9.]* s$//' "$a/summary.txt") <(sed 's/, [0-9.]* s$//' "$b/summary.txt") >/dev/null; then
        echo "$name: the summaries differ" >&2
        diff <(sed 's/, [0-9.]* s$//' "$a/summary.txt") <(sed 's/, [0-9.]* s$//' "$b/summary.txt") >&2
        status=1
    fi
    [ $status -eq 0 ] && echo "$name: identical ($(echo "$files" | wc -l) files)"
}

run() {  # ORVI DIR [OPTIONS]
    local orvi=$1 dir=$2
    shift 2
    (cd "$dir" && "$orvi" run --threads 2 "$@" sahel.ini > summary.txt 2>/dev/null)
}

# The IDA example.
copy_example "$work/ida-old"
copy_example "$work/ida-new"
run "$baseline" "$work/ida-old"
run "$new" "$work/ida-new"
compare_runs "example (IDA)" "$work/ida-old" "$work/ida-new"

# Its GeoTIFF form.
"$maker" --geotiff --out "$work/tif" > /dev/null
cp -r "$work/tif" "$work/tif-old"
mv "$work/tif" "$work/tif-new"
mkdir -p "$work/tif-old/results" "$work/tif-new/results"
run "$baseline" "$work/tif-old"
run "$new" "$work/tif-new"
compare_runs "example (GeoTIFF)" "$work/tif-old" "$work/tif-new"

# The IDA example with GeoTIFF results.
copy_example "$work/gtiff-old"
copy_example "$work/gtiff-new"
run "$baseline" "$work/gtiff-old" --format GTiff
run "$new" "$work/gtiff-new" --format GTiff
compare_runs "example (IDA, GeoTIFF results)" "$work/gtiff-old" "$work/gtiff-new"

exit $status

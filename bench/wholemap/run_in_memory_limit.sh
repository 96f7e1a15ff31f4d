#!/bin/sh
# Runs `orvi run` on a synthetic series twice - without a limit, then inside an
# address-space limit - and checks that both leave the same bytes (result
# images, tmp, stdout.txt, stderr.txt). Prints the peak resident memory of each.
#
#   bench/wholemap/run_in_memory_limit.sh BUILD_DIR [WIDTH HEIGHT DATES LIMIT_MIB THREADS]
#
# Defaults: 4000 x 3000 pixels, 36 dates, 256 MiB, 2 threads. Needs about
# 2.2 x the series size of free disk space in $TMPDIR.
set -eu
build=$1
width=${2:-4000}; height=${3:-3000}; dates=${4:-36}; limit=${5:-256}; threads=${6:-2}
orvi=$build/programs/cli/orvi
make_example=$build/tools/make-example/orvi-make-example
folder=$(mktemp -d "${TMPDIR:-/tmp}/orvi-memory-XXXXXX")
trap 'rm -rf "$folder"' EXIT

"$make_example" --out "$folder" --size "$width" "$height" --dates "$dates" --name big >/dev/null
sums() { (cd "$folder" && sha256sum results/*.img tmp stdout.txt stderr.txt); }
clean() { rm -f "$folder"/results/* "$folder"/tmp "$folder"/stdout.txt "$folder"/stderr.txt; }
peak() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

/usr/bin/time -v "$orvi" run --threads "$threads" -C "$folder" big.ini >"$folder/free.out" 2>"$folder/free.err"
sums >"$folder/free.sums"
clean
status=0
/usr/bin/time -v prlimit --as=$((limit * 1048576)) "$orvi" run --threads "$threads" -C "$folder" big.ini \
    >"$folder/limited.out" 2>"$folder/limited.err" || status=$?
echo "series ${width} x ${height} x ${dates}, ${threads} threads"
echo "  without a limit: peak resident $(($(peak "$folder/free.err") / 1024)) MiB"
echo "  inside ${limit} MiB of address space: exit ${status}, peak resident $(($(peak "$folder/limited.err") / 1024)) MiB"
if [ "$status" -ne 0 ]; then
    tail -5 "$folder/limited.err"
    exit 1
fi
if sums | cmp -s - "$folder/free.sums"; then
    echo "  same bytes: results, tmp, stdout.txt, stderr.txt"
else
    echo "  the results differ"
    exit 1
fi

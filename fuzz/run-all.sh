#!/usr/bin/env bash
# Runs every fuzz target for SECONDS seconds on its seeds and kept inputs and
# fails when any target reports a finding (crash, sanitizer report, failed
# check, unexpected exit, timeout, allocation beyond the limit).
#
#   bash fuzz/run-all.sh [SECONDS] [TARGET...]
#
# The targets must be built first (cmake --preset fuzz && cmake --build
# --preset fuzz, or ./build.sh fuzz). Environment:
#   ORVI_FUZZ_BUILD   build folder of the fuzz preset (default build/fuzz)
#   ORVI_FUZZ_OUT     folder for logs, grown corpora and crashing inputs
#                     (default build/fuzz-runs/<date-time>)
#   ORVI_FUZZ_JOBS    targets run at the same time (default 1)
#
# Each target runs in its own folder under ORVI_FUZZ_OUT, which is also its
# working folder (the library writes its trace files to the current folder).
# New inputs go to that folder's corpus/; the seeds in fuzz/corpus/ are read,
# never changed. A finding leaves its input as <target>/crash-* (or leak-*,
# timeout-*, oom-*): copy it to fuzz/regressions/<target>/ once fixed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-60}
shift || true
all_targets=(paramfile listfile idaimage texttable binmatrix signal signalfile gdalraster)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")

build=${ORVI_FUZZ_BUILD:-build/fuzz}
[[ $build = /* ]] || build=$root/$build
out=${ORVI_FUZZ_OUT:-build/fuzz-runs/$(date +%Y%m%d-%H%M%S)}
[[ $out = /* ]] || out=$root/$out
jobs=${ORVI_FUZZ_JOBS:-1}
mkdir -p "$out"
# The targets write their scratch files under TMPDIR: a memory file system
# keeps that from dominating the run time.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
    export TMPDIR=/dev/shm
fi

for t in "${targets[@]}"; do
    if [[ ! -x $build/fuzz/fuzz_$t ]]; then
        echo "fuzz target $build/fuzz/fuzz_$t is missing: build the fuzz preset first" >&2
        exit 2
    fi
done

run_target() {
    local t=$1 dir=$out/$1
    mkdir -p "$dir/corpus"
    local seeds=("$root/fuzz/corpus/$t")
    [[ -d $root/fuzz/regressions/$t ]] && seeds+=("$root/fuzz/regressions/$t")
    (
        cd "$dir" &&
            ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
                "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 \
                -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
                -artifact_prefix="$dir/" corpus "${seeds[@]}"
    ) >"$dir/log.txt" 2>&1
    echo $? >"$dir/status"
}

running=0
for t in "${targets[@]}"; do
    echo "fuzz_$t: ${seconds} s ($out/$t)"
    run_target "$t" &
    ((++running))
    if ((running >= jobs)); then
        wait -n
        ((--running))
    fi
done
wait

# Summary: executions, speed, coverage; any non-zero status is a finding.
failed=0
printf '%-10s %7s %12s %9s %7s %7s %8s  %s\n' target status execs exec/s cov ft corpus result
for t in "${targets[@]}"; do
    dir=$out/$t
    status=$(cat "$dir/status" 2>/dev/null || echo 99)
    log=$dir/log.txt
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    units=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
    result=ok
    if [[ $status != 0 ]]; then
        result="FINDING (see $log)"
        failed=1
    fi
    printf '%-10s %7s %12s %9s %7s %7s %8s  %s\n' "$t" "$status" "${execs:--}" "${speed:--}" \
        "${cov:--}" "${ft:--}" "${units:--}" "$result"
done
if ((failed)); then
    for t in "${targets[@]}"; do
        [[ $(cat "$out/$t/status" 2>/dev/null) == 0 ]] && continue
        echo "=== fuzz_$t ==="
        grep -E -A30 '==ERROR|runtime error|check failed|deadly signal|fuzz target exited' \
            "$out/$t/log.txt" | head -60
        ls "$out/$t"/crash-* "$out/$t"/leak-* "$out/$t"/timeout-* "$out/$t"/oom-* 2>/dev/null
    done
    exit 1
fi

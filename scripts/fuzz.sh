#!/usr/bin/env bash
# Runs every libFuzzer target built by the fuzz preset for FUZZ_SECONDS each (default 60) and
# prints, per target, the executions, libFuzzer's coverage figures (cov: code points reached,
# ft: features) and what was found. Fails at the end when any target crashed, timed out or ran
# out of memory, naming each input that did.
#
# Each target fuzzes a scratch copy of its seeds (fuzz/corpus/<name>/ is only read), in fork
# mode so that a failing input is kept and the run goes on for the whole time. Per target,
# build/fuzz/runs/<name>/ keeps the grown corpus, the log and the failing inputs (findings/).
#
# Usage: scripts/fuzz.sh [target...]   (all targets when none is named)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
bin=$root/build/fuzz/bin
runs=$root/build/fuzz/runs
per_input_seconds=10  # an input that takes longer counts as a timeout
memory_mb=2048        # resident memory per fuzzing process
max_len=16384         # bytes per input: room for a runaway device line (8 KiB) and small files

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi

# The targets that read and write files do so in a private folder; memory-backed when possible.
tmp_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && tmp_base=/dev/shm
scratch=$(mktemp -d "$tmp_base/nuvro-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

rm -rf "$runs"
mkdir -p "$runs"

wanted=("$@")
if ((${#wanted[@]} == 0)); then
    for source in "$root"/fuzz/*_fuzz.cpp; do
        wanted+=("$(basename "$source" _fuzz.cpp)")
    done
fi
names=()
for name in "${wanted[@]}"; do
    if [[ ! -f "$root/fuzz/${name}_fuzz.cpp" ]]; then
        echo "fuzz: no target named '$name'" >&2
        exit 2
    fi
    if [[ -x "$bin/${name}_fuzz" ]]; then
        names+=("$name")
    else
        echo "fuzz: $name was not built (the update feed needs Qt); skipped"
    fi
done

summary=()
failures=()
for name in "${names[@]}"; do
    dir=$runs/$name
    mkdir -p "$dir/corpus" "$dir/findings" "$scratch/$name"
    cp "$root/fuzz/corpus/$name"/* "$dir/corpus/"
    echo "fuzz: $name for ${seconds}s"
    status=0
    (cd "$dir" && TMPDIR="$scratch/$name" "$bin/${name}_fuzz" \
        -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout="$per_input_seconds" -rss_limit_mb="$memory_mb" \
        -max_len="$max_len" -dict="$root/fuzz/json.dict" \
        -artifact_prefix="$dir/findings/" corpus >"$dir/log" 2>&1) || status=$?

    # The fork-mode progress line: "#<runs>: cov: <n> ft: <n> corp: <n> ... oom/timeout/crash: a/b/c".
    last=$(grep -E '^#[0-9]+: cov: ' "$dir/log" | tail -n 1 || true)
    runs_done=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<<"$last")
    cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' <<<"$last")
    ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' <<<"$last")
    found=$(find "$dir/findings" -type f | sort)
    if [[ -n "$found" ]]; then
        count=$(wc -l <<<"$found")
        result="FOUND $count input(s)"
        # Fork mode logs only that a job failed: run each kept input once more to say why, and
        # name the smallest input per reason (the same fault is often found many times over).
        declare -A count_of=() smallest=()
        reasons=()
        while IFS= read -r input; do
            why=$(cd "$dir" && TMPDIR="$scratch/$name" "$bin/${name}_fuzz" \
                -timeout="$per_input_seconds" -rss_limit_mb="$memory_mb" "$input" 2>&1 |
                grep -m 1 -E 'check failed:|^SUMMARY: |ERROR: libFuzzer: (timeout|out-of-memory)' ||
                true)
            why=${why:-did not fail again when run alone}
            if [[ -z "${count_of[$why]:-}" ]]; then
                reasons+=("$why")
                count_of[$why]=0
                smallest[$why]=$input
            fi
            count_of[$why]=$((count_of[$why] + 1))
            if (($(stat -c %s "$input") < $(stat -c %s "${smallest[$why]}"))); then
                smallest[$why]=$input
            fi
        done <<<"$found"
        for why in "${reasons[@]}"; do
            failures+=("$name: ${count_of[$why]} input(s): $why")
            failures+=("    smallest: ${smallest[$why]}")
        done
        unset count_of smallest
    elif [[ $status -ne 0 || -z "$last" ]]; then
        result="FAILED to run (exit $status, see $dir/log)"
        failures+=("$name: the fuzzer did not run; see $dir/log")
    else
        result="nothing found"
    fi
    summary+=("$(printf '%-16s %12s %7s %7s  %s' "$name" "${runs_done:-?}" "${cov:-?}" "${ft:-?}" "$result")")
done

echo
printf '%-16s %12s %7s %7s  %s\n' target executions cov ft result
printf '%s\n' "${summary[@]}"
if ((${#failures[@]} > 0)); then
    echo
    echo "fuzz: failing inputs, by reason (all of them in $runs/<target>/findings/):"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi

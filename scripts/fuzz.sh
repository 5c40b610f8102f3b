#!/usr/bin/env bash
# Runs every libFuzzer target built by the fuzz preset for FUZZ_SECONDS each (default 60) and
# prints, per target, the executions, libFuzzer's coverage figures (cov: code points reached,
# ft: features) and what was found. Fails at the end when any target crashed, timed out or ran
# out of memory, naming each input that did.
#
# Each target fuzzes a scratch copy of its seeds (fuzz/corpus/<name>/ is only read). libFuzzer
# stops at the first failing input; it is then started again on the grown corpus for the time
# that is left, so one known fault does not end a target's run. Per target,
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
max_rounds=100        # restarts after failing inputs, per target

if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
    exit 2
fi

# The targets that read and write files do so in a private folder; memory-backed when possible.
tmp_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && tmp_base=/dev/shm
scratch=$(mktemp -d "$tmp_base/nuvro-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT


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
        echo "fuzz: $name was not built (update_feed needs the Qt layers); skipped"
    fi
done

summary=()
failures=()
for name in "${names[@]}"; do
    dir=$runs/$name
    rm -rf "$dir"  # each run starts again from the seeds
    mkdir -p "$dir/corpus" "$dir/findings" "$scratch/$name"
    cp "$root/fuzz/corpus/$name"/* "$dir/corpus/"
    echo "fuzz: $name for ${seconds}s"
    : >"$dir/log"
    start=$SECONDS
    broken=
    for ((round = 1; round <= max_rounds; round++)); do
        left=$((seconds - (SECONDS - start)))
        ((left > 0)) || break
        before=$(find "$dir/findings" -type f | wc -l)
        status=0
        (cd "$dir" && TMPDIR="$scratch/$name" "$bin/${name}_fuzz" \
            -max_total_time="$left" -timeout="$per_input_seconds" -rss_limit_mb="$memory_mb" \
            -max_len="$max_len" -dict="$root/fuzz/json.dict" -print_final_stats=1 \
            -artifact_prefix="$dir/findings/" corpus >>"$dir/log" 2>&1) || status=$?
        ((status != 0)) || break
        # A failure that kept no input is not a finding: the fuzzer itself could not run.
        if (($(find "$dir/findings" -type f | wc -l) == before)); then
            broken="exit $status"
            break
        fi
    done
    # Executions add up over the rounds; cov (code points reached) and ft (features) only grow
    # within a round, and each round starts from the corpus the earlier ones grew.
    runs_done=$(sed -nE 's/^stat::number_of_executed_units: ([0-9]+)$/\1/p' "$dir/log" |
        awk '{ sum += $1 } END { print sum + 0 }')
    cov=$(sed -nE 's/.* cov: ([0-9]+) .*/\1/p' "$dir/log" | sort -n | tail -n 1)
    ft=$(sed -nE 's/.* ft: ([0-9]+) .*/\1/p' "$dir/log" | sort -n | tail -n 1)
    if [[ -z "$cov" && -z "$broken" ]]; then
        broken="no progress reported"
    fi
    found=$(find "$dir/findings" -type f | sort)
    if [[ -n "$found" ]]; then
        count=$(wc -l <<<"$found")
        result="FOUND $count input(s)"
        # Run each kept input once more to say why, and name the smallest input per reason (the
        # same fault is often found again in each round).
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
    else
        result="nothing found"
    fi
    if [[ -n "$broken" ]]; then
        result="$result; FAILED to run ($broken)"
        failures+=("$name: the fuzzer did not run to its end ($broken); see $dir/log")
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

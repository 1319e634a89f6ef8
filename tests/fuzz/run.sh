#!/usr/bin/env bash
# Runs each fuzz target over its kept regression inputs, then fuzzes it from its seed corpus
# for a while (30 s by default). New inputs go to a scratch folder; the corpus in the
# repository is left as it is. A crash or a failed check prints the fuzzer's report, and the
# input that caused it is kept in the scratch folder named in the report.
#
# usage: tests/fuzz/run.sh BUILD_DIR [SECONDS] [SEED]   (seed 1 unless given)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$1"
seconds="${2:-30}"
seed="${3:-1}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tavilon-fuzz.XXXXXX")"

status=0
for target in state preset; do
    binary="$build/tests/fuzz/tavilon_fuzz_$target"
    log="$scratch/$target.log"

    shopt -s nullglob
    regressions=("$here/regressions/$target"/*)
    shopt -u nullglob
    if [ ${#regressions[@]} -gt 0 ] && ! "$binary" "${regressions[@]}" > "$log" 2>&1; then
        echo "fuzz $target: a regression input fails again"
        tail -n 60 "$log"
        status=1
        continue
    fi

    mkdir -p "$scratch/$target"
    if "$binary" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$scratch/$target-" "$scratch/$target" "$here/corpus/$target" > "$log" 2>&1; then
        runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
        cov="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)"
        echo "fuzz $target: ${runs:-?} runs in ${seconds} s, ${cov:-cov: ?}, ${#regressions[@]} regression inputs, seed $seed, no finding"
    else
        echo "fuzz $target: FINDING (input kept in $scratch)"
        tail -n 60 "$log"
        status=1
    fi
done

if [ $status -eq 0 ]; then
    rm -rf "$scratch"
fi
exit $status

#!/usr/bin/env bash
# Fuzzes one libFuzzer program for a few seconds: fuzz/run_fuzzer.sh PROGRAM SEEDS WORK SECONDS
# New inputs go to WORK/corpus (the seeds stay as committed); an input that crashes the program, leaks or
# hangs is saved in WORK/artifacts, and the run fails naming it.
set -uo pipefail
program=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus" "$work/artifacts"
"$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" 2>&1 | tee "$work/last_run.log" | \
  grep -E '^(INFO: seed corpus|#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)'
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  echo "fuzz: $(basename "$program") failed (exit $status); its input is saved in:"
  grep -o "Test unit written to .*" "$work/last_run.log" | sed 's/Test unit written to /  /'
  echo "  replay it with: $program <that file>; the whole output is in $work/last_run.log"
fi
exit "$status"

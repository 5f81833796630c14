#!/usr/bin/env bash
# Runs the metadata-stripping benchmark, then, where exiftool is installed (Debian libimage-exiftool-perl; not
# part of the setup), strips the same 5 MiB sample with `exiftool -all=` as an outside peer and prints its time
# per picture and peak memory beside ours.
#
#   bench/core_media/exiftool_peer.sh [path to core_media_bench] [Google Benchmark flags...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bench=${1:-$root/build/bench/core_media/core_media_bench}
shift || true

"$bench" --benchmark_counters_tabular=true "$@"

if ! command -v exiftool >/dev/null 2>&1; then
  echo "exiftool_peer: exiftool is not installed; no outside comparison"
  exit 0
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sample=$scratch/sample.jpg
ours_ms=$("$bench" --write-sample="$sample" | sed -n 's/^strip_ms=//p')

runs=11
times=()
for i in $(seq 1 "$runs"); do
  rm -f "$scratch/out.jpg"
  start=$(date +%s%N)
  exiftool -q -q -all= -o "$scratch/out.jpg" "$sample"
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
median_ms() { printf '%s\n' "$@" | sort -n | awk -v n="$#" 'NR == int((n + 1) / 2) { printf "%.3f", $1 / 1000 }'; }
peer_ms=$(median_ms "${times[@]}")

# exiftool is a Perl program: its start-up alone, to tell it apart from the work.
starts=()
for i in $(seq 1 "$runs"); do
  start=$(date +%s%N)
  exiftool -ver >/dev/null
  end=$(date +%s%N)
  starts+=($(( (end - start) / 1000 )))
done
start_ms=$(median_ms "${starts[@]}")

peak=""
if [ -x /usr/bin/time ]; then
  rm -f "$scratch/out.jpg"
  peak=$( { /usr/bin/time -f '%M' exiftool -q -q -all= -o "$scratch/out.jpg" "$sample"; } 2>&1 | tail -n 1)
fi

echo "exiftool_peer: $(exiftool -ver) on $(stat -c %s "$sample") bytes"
echo "exiftool_peer: exiftool -all= median ${peer_ms} ms per picture (process start included)${peak:+, peak RSS ${peak} KiB}"
echo "exiftool_peer: exiftool start-up alone (exiftool -ver) median ${start_ms} ms"
echo "exiftool_peer: stripImageMetadata median ${ours_ms} ms per picture"
awk -v a="$peer_ms" -v s="$start_ms" -v b="$ours_ms" 'BEGIN {
  if (b > 0) printf "exiftool_peer: exiftool / stripImageMetadata time = %.1f (start-up excluded: %.1f)\n", a / b, (a - s) / b
}'

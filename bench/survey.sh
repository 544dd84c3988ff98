#!/usr/bin/env bash
# Builds the release tree, makes a table of about 100 MB in a temporary directory and
# prints the survey loop's throughput beside that of dd with 512-byte blocks.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target survey_bench >/dev/null
directory=$(mktemp -d /tmp/twXXXXXX)
trap 'rm -rf "$directory"' EXIT
TABWENDE_BENCH_DIR=$directory build/release/survey_bench --benchmark_counters_tabular=true
bytes=$(stat -c %s "$directory/table.csv")
start=$(date +%s.%N)
dd if="$directory/table.csv" of=/dev/null bs=512 status=none
end=$(date +%s.%N)
echo "dd bs=512: $(echo "$bytes / ($end - $start) / 1048576" | bc -l | cut -c1-7) MiB/s"

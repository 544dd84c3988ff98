#!/usr/bin/env bash
# Builds the release tree, makes a table of about 100 MB in a temporary directory and
# prints the survey loop's throughput beside that of 512-byte reads of the same file:
# in the benchmark process, and with dd bs=512 to /dev/null.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target survey_bench >/dev/null
directory=$(mktemp -d /tmp/twXXXXXX)
trap 'rm -rf "$directory"' EXIT
TABWENDE_BENCH_DIR=$directory build/release/survey_bench --benchmark_format=csv 2>/dev/null |
    awk -F, '/^"/ { gsub(/"/, "", $1); split($1, name, "/"); rate[name[1]] = $6 }
             END {
                 for (n in rate) printf "%-14s %8.1f MB/s\n", n, rate[n] / 1e6
                 printf "survey / 512-byte reads: %.0f%%\n", 100 * rate["survey_loop"] / rate["read_512"]
             }'
bytes=$(stat -c %s "$directory/table.csv")
dd if="$directory/table.csv" of=/dev/null bs=512 status=none  # warm the cache
start=$(date +%s%N)
dd if="$directory/table.csv" of=/dev/null bs=512 status=none
end=$(date +%s%N)
awk -v bytes="$bytes" -v ns=$((end - start)) 'BEGIN { printf "dd bs=512      %8.1f MB/s\n", bytes / ns * 1000 }'

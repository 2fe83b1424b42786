#!/usr/bin/env bash
# Runs two builds' benchmarks side by side, alternating, so that both see the same machine
# load: ROUNDS rounds (default 5) of each, every figure printed as it comes, then for each
# benchmark the median speed (multiple of a PAL machine) of each build and how many times
# faster the new one is. FILTER (a --benchmark_filter pattern) chooses the benchmarks.
# Usage: bench/compare.sh OLD_BENCH NEW_BENCH [ROUNDS] [FILTER]
set -euo pipefail
old=$1 new=$2 rounds=${3:-5} filter=${4:-'BM_(functional|boot|sprites|basic|nops)/'}
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for round in $(seq "$rounds"); do
  for build in old new; do
    bench=$old
    [ "$build" = new ] && bench=$new
    "$bench" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -F, -v b="$build" -v r="$round" -v results="$results" '
        NR == 1 { for (i = 1; i <= NF; ++i) { gsub("\"", "", $i); column[$i] = i }; next }
        /^"BM_/ {
          name = $1; gsub("\"", "", name); sub("/manual_time", "", name)
          x = $column["x_PAL"]; ns = $column["ns_per_instr"]
          printf "%-4s round %s  %-40s x_PAL=%7.1f  ns_per_instr=%6.2f\n", b, r, name, x, ns
          printf "%s %s %s\n", b, name, x >> results }'
  done
done
echo
sort -k2,2 -k1,1 -k3,3n "$results" | awk '
  function median(n, values) { return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2 }
  { key = $2; if (!(key in seen)) { seen[key] = 1; order[++names] = key }
    if ($1 == "old") old[key, ++nOld[key]] = $3; else fresh[key, ++nNew[key]] = $3 }
  END {
    printf "%-40s %12s %12s %8s\n", "benchmark", "old x_PAL", "new x_PAL", "speed-up"
    for (i = 1; i <= names; ++i) {
      key = order[i]
      for (j = 1; j <= nOld[key]; ++j) a[j] = old[key, j]
      for (j = 1; j <= nNew[key]; ++j) b[j] = fresh[key, j]
      mo = median(nOld[key], a); mn = median(nNew[key], b)
      printf "%-40s %12.1f %12.1f %7.2fx\n", key, mo, mn, (mo > 0 ? mn / mo : 0) }
  }'

#!/bin/bash
# Every benchmark, one after the other in one run: each prints its table as it goes, and their
# summary lines "NAME: ours X s, peer Y s, ratio Z" come together at the end, after the machine
# and its load. A benchmark that fails leaves "NAME: failed" there and the others still run.
set -uo pipefail
logs=${TMPDIR:-/tmp}/zorvik-bench/all
mkdir -p "$logs"
names=(progress verify unpack download update index latency startup)
export DOWNLOAD_ROWS=no   # latency's download rows are the download benchmark's, run here already
for name in "${names[@]}"; do
  printf '\n== %s (%s, %s)\n' "$name" "$(date '+%F %T')" "$(uptime | sed 's/.*load/load/')"
  bash "bench/$name.sh" 2>&1 | tee "$logs/$name.log"
  [ "${PIPESTATUS[0]}" = 0 ] || echo "$name: failed" >> "$logs/$name.log"
done
printf '\n== summary: %s, %s, %s cores, %s\n' "$(date '+%F %T')" \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)" "$(nproc)" "$(uptime | sed 's/.*load/load/')"
for name in "${names[@]}"; do grep -E "^$name: " "$logs/$name.log" | tail -n 1; done

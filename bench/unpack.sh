#!/bin/bash
# Unpacking a game-like tree (about 15,000 files, 690 MB) from tar.zst, tar.gz and tar, and
# removing it, against GNU tar, bsdtar and rm -rf on the same files. Each cell is the best of
# RUNS runs (default 3) on a machine that may be shared; memory is the peak resident set size.
set -euo pipefail
RUNS=${RUNS:-3}
WORK=${TMPDIR:-/tmp}/zorvik-bench/unpack
OUT=$WORK/out
source bench/common.sh
BENCH=$(build_bench unpack)
bash bench/unpack-fixture.sh "$WORK"

# An empty output folder before each unpacking run; a fresh tree before each removal run.
empty_out() { rm -rf "$OUT"; mkdir -p "$OUT"; }
unpacked_out() { empty_out; tar -xf "$WORK/pack.tar" -C "$OUT"; }
prepare=empty_out

# measure CMD...: best wall time over RUNS runs, and the peak memory of that run, into $best / $peak.
measure() {
  best=""; peak=""
  for _ in $(seq "$RUNS"); do
    $prepare; sync
    /usr/bin/time -f "%e %M" -o "$WORK/time.txt" "$@" >/dev/null
    read -r seconds kb < "$WORK/time.txt"
    if [ -z "$best" ] || awk "BEGIN{exit !($seconds < $best)}"; then best=$seconds; peak=$kb; fi
  done
}
row() { printf '%-10s %-22s %8s s %9s KB\n' "$1" "$2" "$best" "$peak"; }

printf '%-10s %-22s %10s %12s\n' archive tool time "peak memory"
declare -A ours peer
for kind in tar.zst tar.gz tar; do
  archive=$WORK/pack.$kind
  mode=${kind#tar.}; [ "$kind" = tar ] && mode=tar
  measure "$BENCH" "$mode" "$archive" "$OUT/d"; row "$kind" "ours" ; ours[$kind]=$best
  if [ "$mode" != tar ]; then
    measure "$BENCH" "$mode-inline" "$archive" "$OUT/d"; row "$kind" "ours, one thread"
  fi
  case $kind in
    tar.zst) measure tar --zstd -xf "$archive" -C "$OUT" ;;
    tar.gz) measure tar -xzf "$archive" -C "$OUT" ;;
    tar) measure tar -xf "$archive" -C "$OUT" ;;
  esac
  row "$kind" "GNU tar"; peer[$kind]=$best
  measure bsdtar -xf "$archive" -C "$OUT"; row "$kind" "bsdtar"
done

# Removal of the unpacked tree, ours against rm -rf.
prepare=unpacked_out
measure "$BENCH" remove - "$OUT"; row remove ours
measure rm -rf "$OUT"; row remove "rm -rf"
rm -rf "$OUT"

ratio=$(awk "BEGIN{printf \"%.2f\", ${ours[tar.zst]} / ${peer[tar.zst]}}")
echo "unpack: ours ${ours[tar.zst]} s, peer ${peer[tar.zst]} s, ratio $ratio"

#!/bin/bash
# unpack-fixture.sh WORK -- the archives the unpack benchmark reads, made once and reused.
#   WORK/tree/          a game-install-like tree (gen_tree.py, fixed seed)
#   WORK/pack.tar       GNU tar, sorted, directories before their contents, "./" first
#   WORK/pack.tar.gz    gzip -6
#   WORK/pack.tar.zst   zstd -$ZSTD_LEVEL (default 12: level 19 takes minutes on a shared machine)
# Each output is written under a temporary name and renamed when complete.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$1
ZSTD_LEVEL=${ZSTD_LEVEL:-12}
SEED=20240611
umask 022
mkdir -p "$WORK"
if [ ! -e "$WORK/tree.done" ]; then
  rm -rf "$WORK/tree"
  python3 "$HERE/gen_tree.py" tree "$WORK/tree" "$SEED"
  touch "$WORK/tree.done"
fi
if [ ! -e "$WORK/pack.tar" ]; then
  tar --sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner --format=gnu \
      -C "$WORK/tree" -cf "$WORK/pack.tar.tmp" .
  mv "$WORK/pack.tar.tmp" "$WORK/pack.tar"
fi
if [ ! -e "$WORK/pack.tar.gz" ]; then
  gzip -6 -n -c "$WORK/pack.tar" > "$WORK/pack.tar.gz.tmp"
  mv "$WORK/pack.tar.gz.tmp" "$WORK/pack.tar.gz"
fi
if [ ! -e "$WORK/pack.tar.zst" ]; then
  zstd -q -"$ZSTD_LEVEL" -T2 -c "$WORK/pack.tar" > "$WORK/pack.tar.zst.tmp"
  mv "$WORK/pack.tar.zst.tmp" "$WORK/pack.tar.zst"
fi

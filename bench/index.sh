#!/bin/bash
# An indexed tar.zst step (`index:` written by tools/zorvik-publish sign) from nginx on loopback
# over https, our update run (update_bench) against the full download of the same release:
#   release    the game-like tree and a 7 MB jar (incompressible, as a jar is) as one tar.zst
#              step; two releases that differ only in the jar's content, each published indexed
#              and, the same payload files, without the index
#   update     the one-file update, alternately from one release to the other: its time and the
#              bytes nginx sent, against the changed frames and the index (target: at most 1.1 x
#              their bytes), and against the full download of the same release into a tree
#              installed without the index (the line reports this row)
#   check      the start of an up-to-date indexed tree, which compares every entry with what was
#              installed, against the same warm start of the tree installed without the index
#              (target: at most 50 ms more)
#   repair     one deleted file put back at the next start: the bytes it cost against its frame's
#   payload    the published payload's size against the one stream of the same level it was
#              made from (target: at most 1.02)
# Updates are RUNS (default 3) each way, warm starts WARM_RUNS (default 15), ours and the peer
# alternating; each cell is the median wall time of its runs. Peak memory of the cold indexed
# install and of one update each (/usr/bin/time -f %M).
# Ends with "index: ours X s, peer Y s, ratio Z" for the one-file update.
set -euo pipefail
BENCH=${TMPDIR:-/tmp}/zorvik-bench
WORK=$BENCH/index
UNPACK=$BENCH/unpack
RUNS=${RUNS:-3}
WARM_RUNS=${WARM_RUNS:-15}
ZSTD_LEVEL=${ZSTD_LEVEL:-12}
JAR=libraries/zorvik/client/1.0.0/client-1.0.0.jar
JAR_SIZE=7000000
export LC_ALL=C   # a decimal point in EPOCHREALTIME
mkdir -p "$WORK"

source bench/common.sh
log() { printf '[index %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }

# --- build (release) ---------------------------------------------------------------
build_update_bench

# --- fixtures (made once) ----------------------------------------------------------
ZSTD_LEVEL=$ZSTD_LEVEL bash bench/unpack-fixture.sh "$UNPACK"
KEYS=$WORK/keys
bench_key "$KEYS" "$WORK"/*.done
trap stop_all EXIT

# Release A and B: the unpack benchmark's tree (linked, not copied) and the jar, seeded 1 or 2,
# as one stream; then published with the index and, the same payload files, without it.
for release in a b; do
  tree=$WORK/tree-$release source=$WORK/release-$release
  if [ ! -e "$WORK/release-$release.done" ]; then
    log "release $release: the tree and a 7 MB jar as one tar.zst ..."
    rm -rf "$tree" "$source"
    cp -al "$UNPACK/tree" "$tree"
    mkdir -p "$(dirname "$tree/$JAR")"
    random_bytes "$JAR_SIZE" "$([ $release = a ] && echo 1 || echo 2)" > "$tree/$JAR"
    mkdir -p "$source"
    tar --sort=name --mtime=@1700000000 --owner=0 --group=0 --numeric-owner --format=gnu -C "$tree" -cf - . |
      zstd -q -"$ZSTD_LEVEL" -T2 -c > "$source/pack.tar.zst"
    echo "v1: []" > "$source/manifest.yml"
    touch "$WORK/release-$release.done"
  fi
  [ -e "$WORK/$release.done" ] && continue
  log "release $release: published with and without the index ..."
  rm -rf "${WORK:?}/$release" "$WORK/$release-full"
  publish "$source" "$WORK/$release" --level "$ZSTD_LEVEL"
  [ -s "$WORK/$release/pack.tar.zst.index" ] ||
    { echo "index: tools/zorvik-publish sign wrote no pack.tar.zst.index" >&2; exit 1; }
  mkdir -p "$WORK/$release-full"
  cp -al "$WORK/$release/pack.tar.zst" "$WORK/$release/pack.tar.zst.gpg" "$WORK/$release-full/"
  touch "$WORK/$release.done"
done

TLS=$WORK/tls
make_tls "$TLS"
CA=$TLS/ca.pem

# --- nginx: each published tree on a port of its own, each with its log of bytes sent ------
declare -A HOST
servers=""
for tree in a b a-full b-full; do
  HOST[$tree]=127.0.0.1:$(free_port)
  servers+="
  server { listen ${HOST[$tree]} ssl; root $WORK/$tree; access_log $WORK/nginx/$tree.log sent; }"
done
start_nginx "$WORK/nginx" "
  log_format sent '\$status \$body_bytes_sent \$request';
  ssl_protocols TLSv1.2 TLSv1.3; ssl_certificate $TLS/server.pem; ssl_certificate_key $TLS/server.key;
  $servers" --cacert "$CA" "https://${HOST[a]}/"

# Each start may see the other release next, so every manifest signed gets a serial above all
# before it, and ahead of the clock that the maker's tool holds it to.
SERIAL=0
sign_manifest() {  # TREE: its one step, on its own port
  SERIAL=$(( SERIAL + 1 > $(date +%s) + 60 ? SERIAL + 1 : $(date +%s) + 60 ))
  printf 'v1:\n  - {src: https://%s/pack.tar.zst, dst: game}\n' "${HOST[$1]}" | manifest "$WORK/$1" --serial "$SERIAL"
}

# --- the two sides -------------------------------------------------------------------
OURS_HOME=$WORK/home; FULL_HOME=$WORK/home-full
OURS_ARGS=("$KEYS/ring.asc" "$IDENTITY" "$CA")
installed() { echo "$1/.minecraft/zorvik/game"; }
start() {  # HOME TREE [PREFIX...]: one start against the tree's server
  local home=$1 tree=$2
  shift 2
  HOME=$home "$@" "$OURS" "${HOST[$tree]}" "${OURS_ARGS[@]}"
}
sent() { awk '{ s += $2 } END { print s + 0 }' "$WORK/nginx/$1.log"; }   # TREE: bytes since its log was emptied
declare -A peaks
peak() {  # NAME HOME TREE: one untimed start under /usr/bin/time
  start "$2" "$3" /usr/bin/time -f %M -o "$WORK/mem"
  peaks[$1]=$(tail -n 1 "$WORK/mem")
}
same_tree() {  # HOME RELEASE: the install is the release's tree, or the benchmark stops
  diff -rq --no-dereference --exclude=._bootstrap "$WORK/tree-$2" "$(installed "$1")" >&2 ||
    { echo "index: the tree in $1 is not release $2's" >&2; exit 1; }
}

# --- checks (untimed) ----------------------------------------------------------------
log "checks ..."
cat "$WORK/a/pack.tar.zst" "$WORK/b/pack.tar.zst" > /dev/null   # both sides read from the page cache
for tree in a b a-full b-full; do sign_manifest "$tree"; done
rm -rf "$OURS_HOME" "$FULL_HOME"; mkdir -p "$OURS_HOME/Documents" "$FULL_HOME/Documents"
peak cold "$OURS_HOME" a
start "$FULL_HOME" a-full
same_tree "$OURS_HOME" a; same_tree "$FULL_HOME" a

# The frames that differ between the releases' indexes, and the index: what an update should cost.
changed_frames() {  # FROM TO: bytes of TO's frames that hold an entry FROM does not have alike
  python3 - "$WORK/$1/pack.tar.zst.index" "$WORK/$2/pack.tar.zst.index" <<'PY'
import sys
# Per path: type, mode, size, digest and target; and the frame (offset, length).
def entries(path):
    fields = (line.split(" ") for line in open(path).read().splitlines()[2:])
    return {f[6]: (f[:4] + f[7:], (f[4], f[5])) for f in fields}
old, new = entries(sys.argv[1]), entries(sys.argv[2])
frames = {frame for path, (kept, frame) in new.items() if path not in old or old[path][0] != kept}
print(sum(int(length) for _, length in frames))
PY
}
index_bytes() { stat -c %s "$WORK/$1/pack.tar.zst.index"; }
WANT=$(( $(changed_frames a b) + $(index_bytes b) ))

# One update from the release a home holds to the other; TO is the release it goes to.
update() {  # NAME HOME TREE-SUFFIX TO [PREFIX...]
  local name=$1 home=$2 suffix=$3 to=$4
  shift 4
  sign_manifest "$to$suffix"
  : > "$WORK/nginx/$to$suffix.log"
  timed "$name" start "$home" "$to$suffix" "$@"
  sent "$to$suffix" > "$WORK/$name.sent"
}
update ours_update "$OURS_HOME" "" b /usr/bin/time -f %M -o "$WORK/mem"; peaks[ours_update]=$(tail -n 1 "$WORK/mem")
same_tree "$OURS_HOME" b
log "one-file update a -> b: $(cat "$WORK/ours_update.sent") bytes sent, changed frames and index $WANT"
update peer_update "$FULL_HOME" -full b /usr/bin/time -f %M -o "$WORK/mem"; peaks[peer_update]=$(tail -n 1 "$WORK/mem")
same_tree "$FULL_HOME" b
times[ours_update]=""; times[peer_update]=""

# --- measurement ---------------------------------------------------------------------
declare -A sent_by
at=b
for i in $(seq "$RUNS"); do
  for _ in 1 2; do
    to=$([ "$at" = a ] && echo b || echo a)
    log "update run $i: $at -> $to ..."
    update ours_update "$OURS_HOME" "" "$to"; sent_by[ours_update]+="$(cat "$WORK/ours_update.sent") "
    update peer_update "$FULL_HOME" -full "$to"; sent_by[peer_update]+="$(cat "$WORK/peer_update.sent") "
    at=$to
  done
done
same_tree "$OURS_HOME" "$at"
log "warm runs ..."
for _ in $(seq "$WARM_RUNS"); do
  timed ours_warm start "$OURS_HOME" "$at"
  timed peer_warm start "$FULL_HOME" "$at-full"
done

# One file deleted: the next start puts it back from its frame alone.
victim=$(awk -v jar="$JAR" 'NR > 2 && $1 == "f" && $7 != jar { n++ } NR > 2 && $1 == "f" && n == 5000 { print $7 " " $6; exit }' \
  "$WORK/$at/pack.tar.zst.index")
victim_path=${victim% *} victim_frame=${victim#* }
rm "$(installed "$OURS_HOME")/$victim_path"
: > "$WORK/nginx/$at.log"
timed ours_repair start "$OURS_HOME" "$at"
same_tree "$OURS_HOME" "$at"
repair_sent=$(sent "$at")

# --- report --------------------------------------------------------------------------
median_n() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
ours=$(median_s ours_update); peer=$(median_s peer_update)
ours_sent=$(median_n "${sent_by[ours_update]}"); peer_sent=$(median_n "${sent_by[peer_update]}")
single=$(stat -c %s "$WORK/release-$at/pack.tar.zst"); framed=$(stat -c %s "$WORK/$at/pack.tar.zst")
printf '%-58s %12s %12s %7s\n' case ours peer ratio
printf '%-58s %12s %12s %7s\n' "update, one 7 MB file: s" "$ours" "$peer" "$(ratio "$ours" "$peer")"
printf '%-58s %12s %12s %7s\n' "update, one 7 MB file: bytes sent" "$ours_sent" "$peer_sent" "$(ratio "$ours_sent" "$peer_sent")"
printf '%-58s %12s %12s %7s\n' "update: bytes sent vs changed frames + index (<= 1.10)" "$ours_sent" "$WANT" "$(ratio "$ours_sent" "$WANT")"
printf '%-58s %12s %12s %7s\n' "update: peak KB" "${peaks[ours_update]}" "${peaks[peer_update]}" ""
warm_ours=$(median_s ours_warm); warm_peer=$(median_s peer_warm)
printf '%-58s %12s %12s %7s\n' "warm start: s (added: $(awk -v a="$warm_ours" -v b="$warm_peer" \
  'BEGIN { printf "%.0f ms", (a - b) * 1000 }'), <= 50 ms)" "$warm_ours" "$warm_peer" "$(ratio "$warm_ours" "$warm_peer")"
printf '%-58s %12s %12s %7s\n' "repair, one file deleted: bytes sent vs its frame" "$repair_sent" "$victim_frame" \
  "$(ratio "$repair_sent" "$victim_frame")"
printf '%-58s %12s %12s %7s\n' "repair: s" "$(median_s ours_repair)" "" ""
printf '%-58s %12s %12s %7s\n' "payload bytes vs one stream, zstd -$ZSTD_LEVEL (<= 1.02)" "$framed" "$single" \
  "$(ratio "$framed" "$single")"
printf '%-58s %12s\n' "cold indexed install: peak KB (< 32768)" "${peaks[cold]}"
awk -v a="$ours" -v b="$peer" 'BEGIN { printf "index: ours %.3f s, peer %.3f s, ratio %.2f\n", a, b, a / b }'

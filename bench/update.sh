#!/bin/bash
# Whole update runs from nginx on loopback over https, with our program's update run
# (update_bench) against the same work done by curl, gpgv and GNU tar (bench/peer/update.sh):
#   cold  a manifest of two steps, nothing installed: the game-like tree (15,000 files) as
#         tar.zst and a 300 MB plain file, each fetched, verified and installed
#   warm  a manifest of 20 steps, all installed already: the manifest and 21 signatures
#         fetched (22 small GETs), nothing else; against one curl process making the same
#         22 GETs over one connection (trusting the bench CA alone, and beside the system's
#         CA bundle as our client does), and against bench/peer/warm.sh (that curl, gpgv, cmp)
#   warm pinned  the same 20 steps under a manifest pinned by the maker's tool (sig and size in
#         every step): the manifest's signature and the manifest (2 GETs), nothing else; against
#         the one curl process making today's 22 GETs
#   warm and warm pinned over a ROUND_TRIP_MS round trip (default 20)  the same two starts, and
#         the one curl process, each through a relay on loopback (bench/latency_relay.py) that
#         holds the bytes half that time each way: on loopback a round trip costs about 0.05 ms,
#         so what the pins save, one round trip per step, shows only there
# Cold runs are RUNS (default 3) and warm runs WARM_RUNS (default 15), ours and the peer
# alternating; each cell is the median wall time of its runs, and the peak memory of one run
# more (/usr/bin/time -f %M: the largest process of a script).
# Ends with "update: ours X s, peer Y s, ratio Z" for the cold run.
set -euo pipefail
BENCH=${TMPDIR:-/tmp}/zorvik-bench
WORK=$BENCH/update
UNPACK=$BENCH/unpack
RUNS=${RUNS:-3}
WARM_RUNS=${WARM_RUNS:-15}
ROUND_TRIP_MS=${ROUND_TRIP_MS:-20}
STEPS=20
export LC_ALL=C   # a decimal point in EPOCHREALTIME
mkdir -p "$WORK"

source bench/common.sh
log() { printf '[update %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }

# --- build (release) ---------------------------------------------------------------
build_update_bench

# --- fixtures (made once) ----------------------------------------------------------
bash bench/unpack-fixture.sh "$UNPACK"   # the tree and its tar.zst, shared with the unpack benchmark

KEYS=$WORK/keys
bench_key "$KEYS" "$WORK/cold" "$WORK/warm" "$WORK"/*.done
trap stop_all EXIT

if [ ! -e "$WORK/cold.done" ]; then
  log "cold tree: pack.tar.zst and big.bin, signed ..."
  release=$WORK/release; rm -rf "$release" "$WORK/cold"; mkdir -p "$release"
  ln "$UNPACK/pack.tar.zst" "$release/pack.tar.zst" 2>/dev/null || cp "$UNPACK/pack.tar.zst" "$release/"
  random_bytes 300000000 1 > "$release/big.bin"
  echo "v1: []" > "$release/manifest.yml"
  publish "$release" "$WORK/cold"
  rm -rf "$release"; touch "$WORK/cold.done"
fi
if [ ! -e "$WORK/warm.done" ]; then
  log "warm tree: $STEPS small payloads, signed ..."
  release=$WORK/release; rm -rf "$release" "$WORK/warm"; mkdir -p "$release/payloads/steps"
  for i in $(seq -w 1 $STEPS); do random_bytes 4096 "$((10#$i + 1))" > "$release/payloads/steps/step-$i.bin"; done
  echo "v1: []" > "$release/manifest.yml"
  publish "$release" "$WORK/warm"
  rm -rf "$release"; touch "$WORK/warm.done"
fi

# TLS for 127.0.0.1 from a bench CA.
TLS=$WORK/tls
make_tls "$TLS"
CA=$TLS/ca.pem
# Our client trusts the bench CA beside libcurl's own CA bundle; curl given this file does the same.
SYSTEM_AND_CA=$TLS/system-and-bench-ca.pem
cat "$(curl-config --ca)" "$CA" > "$SYSTEM_AND_CA"

# --- nginx: the cold and the warm trees, each on a free loopback port, and the relays ------
COLD=127.0.0.1:$(free_port); WARM=127.0.0.1:$(free_port); PINNED=127.0.0.1:$(free_port)
WARM_LOG=$WORK/nginx/warm.log; PINNED_LOG=$WORK/nginx/pinned.log
# The trees behind the relays, each with a manifest naming its relay: their nginx ports.
WARM_RELAYED_PORT=$(free_port); PINNED_RELAYED_PORT=$(free_port)
WARM_RELAYED_LOG=$WORK/nginx/warm-relayed.log; PINNED_RELAYED_LOG=$WORK/nginx/pinned-relayed.log
# The other warm trees hold the warm tree's payloads and signatures, and a manifest of their own.
for tree in pinned warm-relayed pinned-relayed; do
  rm -rf "${WORK:?}/$tree"; mkdir -p "$WORK/$tree"; cp -al "$WORK/warm/payloads" "$WORK/$tree/"
done
start_nginx "$WORK/nginx" "
  log_format connection '\$connection \$request';
  ssl_protocols TLSv1.2 TLSv1.3; ssl_certificate $TLS/server.pem; ssl_certificate_key $TLS/server.key;
  server { listen $COLD ssl; root $WORK/cold; }
  server { listen $WARM ssl; root $WORK/warm; access_log $WARM_LOG connection; }
  server { listen $PINNED ssl; root $WORK/pinned; access_log $PINNED_LOG connection; }
  server { listen 127.0.0.1:$WARM_RELAYED_PORT ssl; root $WORK/warm-relayed; access_log $WARM_RELAYED_LOG connection; }
  server { listen 127.0.0.1:$PINNED_RELAYED_PORT ssl; root $WORK/pinned-relayed; access_log $PINNED_RELAYED_LOG connection; }" \
  --cacert "$CA" "https://$WARM/"
# The certificate is for 127.0.0.1, so TLS passes the relays unchanged.
one_way=$(awk -v t="$ROUND_TRIP_MS" 'BEGIN { print t / 2 }')
start_relay "$WARM_RELAYED_PORT" "$one_way" "$WORK/relay-warm.port"
WARM_RELAYED=127.0.0.1:$RELAY_PORT
start_relay "$PINNED_RELAYED_PORT" "$one_way" "$WORK/relay-pinned.port"
PINNED_RELAYED=127.0.0.1:$RELAY_PORT

# The manifests name this run's ports, so they are signed again for every run of the script.
# As today's program knows them, but the pinned tree's.
printf 'v1:\n  - {src: https://%s/pack.tar.zst, dst: game}\n  - {src: https://%s/big.bin, dst: big.bin}\n' \
  "$COLD" "$COLD" | manifest "$WORK/cold" --unpinned
warm_steps() {  # HOST
  echo "v1:"
  for i in $(seq -w 1 $STEPS); do echo "  - {src: https://$1/payloads/steps/step-$i.bin, dst: steps/step-$i.bin}"; done
}
warm_steps "$WARM" | manifest "$WORK/warm" --unpinned
warm_steps "$PINNED" | manifest "$WORK/pinned"
warm_steps "$WARM_RELAYED" | manifest "$WORK/warm-relayed" --unpinned
warm_steps "$PINNED_RELAYED" | manifest "$WORK/pinned-relayed"

# --- the two sides -------------------------------------------------------------------
# For the peer scripts: HTTP/1.1 without ALPN, as our client speaks.
export CURL_OPTS="--cacert $CA --http1.1 --no-alpn"
OURS_HOME=$WORK/home; OURS_WARM_HOME=$WORK/home-warm; OURS_PINNED_HOME=$WORK/home-pinned
OURS_WARM_RELAYED_HOME=$WORK/home-warm-relayed; OURS_PINNED_RELAYED_HOME=$WORK/home-pinned-relayed
PEER=$WORK/peer; PEER_WARM=$WORK/peer-warm
installed() { echo "$1/.minecraft/zorvik"; }
OURS_ARGS=("$KEYS/ring.asc" "$IDENTITY" "$CA")
WARM_URLS=(); WARM_RELAYED_URLS=()
for path in bootstrap/manifest.yml.gpg bootstrap/manifest.yml $(seq -f "payloads/steps/step-%02g.bin.gpg" $STEPS); do
  WARM_URLS+=(-o /dev/null "https://$WARM/$path?0")
  WARM_RELAYED_URLS+=(-o /dev/null "https://$WARM_RELAYED/$path?0")
done
# Each case is a function running its command, prefixed with the function's arguments if any.
ours_cold() { HOME=$OURS_HOME "$@" "$OURS" "$COLD" "${OURS_ARGS[@]}"; }
ours_warm() { HOME=$OURS_WARM_HOME "$@" "$OURS" "$WARM" "${OURS_ARGS[@]}"; }
ours_warm_pinned() { HOME=$OURS_PINNED_HOME "$@" "$OURS" "$PINNED" "${OURS_ARGS[@]}"; }
ours_warm_relayed() { HOME=$OURS_WARM_RELAYED_HOME "$@" "$OURS" "$WARM_RELAYED" "${OURS_ARGS[@]}"; }
ours_warm_pinned_relayed() { HOME=$OURS_PINNED_RELAYED_HOME "$@" "$OURS" "$PINNED_RELAYED" "${OURS_ARGS[@]}"; }
peer_cold() { "$@" bash bench/peer/update.sh "$COLD" "$PEER" "$KEYS/ring.gpg"; }
peer_warm() { "$@" bash bench/peer/warm.sh "https://$WARM" "$PEER_WARM" "$KEYS/ring.gpg"; }
# The 22 GETs of a warm start in one curl process: CA-FILE URLS-ARRAY-NAME [PREFIX...].
curl_22() {
  local ca=$1; local -n urls=$2; shift 2
  "$@" curl -sS --fail --cacert "$ca" --http1.1 --no-alpn "${urls[@]}"
}
# Trusting the bench CA alone or beside the system's; and through the relay.
curl_warm() { curl_22 "$CA" WARM_URLS "$@"; }
curl_warm_system() { curl_22 "$SYSTEM_AND_CA" WARM_URLS "$@"; }
curl_warm_relayed() { curl_22 "$CA" WARM_RELAYED_URLS "$@"; }
uninstall() { rm -rf "$(installed "$OURS_HOME")" "$PEER"; sync; }

# run NAME: one timed run of the case (see timed).
# peak NAME: one untimed run of the case under /usr/bin/time; its peak memory into peaks[NAME].
declare -A peaks
run() { timed "$1" "$1"; }
peak() {
  "$1" /usr/bin/time -f %M -o "$WORK/mem"
  peaks[$1]=$(tail -n 1 "$WORK/mem")
}

# --- checks (untimed) ----------------------------------------------------------------
log "checks ..."
cat "$WORK/cold/pack.tar.zst" "$WORK/cold/big.bin" > /dev/null   # both sides read from the page cache
for home in "$OURS_HOME" "$OURS_WARM_HOME" "$OURS_PINNED_HOME" "$OURS_WARM_RELAYED_HOME" "$OURS_PINNED_RELAYED_HOME"; do
  mkdir -p "$home/Documents"
done
uninstall
peak ours_cold
diff -rq --exclude=._bootstrap "$UNPACK/tree" "$(installed "$OURS_HOME")/game"
cmp "$WORK/cold/big.bin" "$(installed "$OURS_HOME")/big.bin"
peak peer_cold
cmp "$WORK/cold/big.bin" "$PEER/big.bin"
rm -rf "$(installed "$OURS_WARM_HOME")" "$(installed "$OURS_PINNED_HOME")" "$(installed "$OURS_WARM_RELAYED_HOME")" \
  "$(installed "$OURS_PINNED_RELAYED_HOME")" "$PEER_WARM"
# The first runs install; every later one finds everything up to date.
ours_warm; ours_warm_pinned; ours_warm_relayed; ours_warm_pinned_relayed; peer_warm
expect_requests() {  # CASE LOG REQUESTS: one untimed run of the case makes that many, on at most 6 connections
  : > "$2"
  peak "$1"
  local requests connections
  requests=$(wc -l < "$2"); connections=$(cut -d' ' -f1 "$2" | sort -u | wc -l)
  [ "$requests" = "$3" ] && [ "$connections" -le 6 ] ||
    { echo "$1: $requests requests on $connections connections, want $3 on at most 6" >&2; exit 1; }
  log "$1: $requests requests on $connections connections"
}
expect_requests ours_warm "$WARM_LOG" 22
expect_requests ours_warm_pinned "$PINNED_LOG" 2
expect_requests ours_warm_relayed "$WARM_RELAYED_LOG" 22
expect_requests ours_warm_pinned_relayed "$PINNED_RELAYED_LOG" 2
peak curl_warm; peak curl_warm_system; peak peer_warm; peak curl_warm_relayed

# --- measurement ---------------------------------------------------------------------
for i in $(seq "$RUNS"); do
  log "cold run $i of $RUNS ..."
  uninstall; run ours_cold
  uninstall; run peer_cold
  log "ours, peer s: ${times[ours_cold]% } / ${times[peer_cold]% }"
done
uninstall
log "warm runs ..."
for _ in $(seq "$WARM_RUNS"); do
  run ours_warm; run curl_warm; run curl_warm_system; run peer_warm; run ours_warm_pinned
  run ours_warm_relayed; run curl_warm_relayed; run ours_warm_pinned_relayed
done

row() {  # CASE OURS PEER
  local ours peer
  ours=$(median_s "$2"); peer=$(median_s "$3")
  printf '%-52s %8s %8s %7s %10s %10s\n' "$1" "$ours" "$peer" \
    "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')" "${peaks[$2]}" "${peaks[$3]}"
}
printf '%-52s %8s %8s %7s %10s %10s\n' case "ours s" "peer s" ratio "ours KB" "peer KB"
row "cold: tar.zst tree + 300 MB file" ours_cold peer_cold
row "warm: 22 GETs vs one curl" ours_warm curl_warm
row "warm: vs curl with the system CAs" ours_warm curl_warm_system
row "warm: vs curl, gpgv, cmp" ours_warm peer_warm
row "warm pinned: 2 GETs vs curl's 22" ours_warm_pinned curl_warm
row "warm, $ROUND_TRIP_MS ms round trip: 22 GETs vs curl's 22" ours_warm_relayed curl_warm_relayed
row "warm pinned, $ROUND_TRIP_MS ms round trip: 2 GETs vs curl's 22" ours_warm_pinned_relayed curl_warm_relayed
ours=$(median_s ours_cold); peer=$(median_s peer_cold)
awk -v a="$ours" -v b="$peer" 'BEGIN { printf "update: ours %.3f s, peer %.3f s, ratio %.2f\n", a, b, a / b }'

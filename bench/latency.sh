#!/bin/bash
# A cold install over a long way: our program's update run (update_bench) installing a release
# of 20 pinned steps, each a signature and a 200 KB payload, into an empty install folder, from
# nginx on loopback over https (HTTP/2 on) through bench/latency_relay.py at each of
# ROUND_TRIPS_MS (default 20 and 100 ms round trips). Each round trip is run twice:
#   HTTP/1.1  the manifest as today's program knows it; against latency_peer http1.1, libcurl
#             making the same 42 requests at most 6 at a time
#   http2     the same manifest with "http2: true", which lets the program offer HTTP/2 for the
#             requests after the manifest; against latency_peer http2, the 42 on one connection
# The peer makes the manifest's two requests one after the other and then the 40 others at once,
# as a client must; it discards the bodies, where ours checks and installs them. Every case runs
# on its own tree, nginx server and relay, each run's requests counted in that server's log.
# Runs RUNS times (default 5), ours and the peer alternating; each cell is the median wall time,
# ours KB the largest peak memory (/usr/bin/time -f %M) of our runs. Then the download rows
# (bench/download.sh), unless DOWNLOAD_ROWS=no.
# Ends with "latency: ours X s, peer Y s, ratio Z" for the http2 row at the longest round trip.
set -euo pipefail
BENCH=${TMPDIR:-/tmp}/zorvik-bench
WORK=$BENCH/latency
RUNS=${RUNS:-5}
read -r -a ROUND_TRIPS_MS <<< "${ROUND_TRIPS_MS:-20 100}"
STEPS=20
PAYLOAD_BYTES=200000
export LC_ALL=C   # a decimal point in EPOCHREALTIME
mkdir -p "$WORK"

source bench/common.sh
log() { printf '[latency %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }

# --- build (release) ---------------------------------------------------------------
build_update_bench latency_peer
PEER=$PWD/build/bench/bench/latency_peer

# --- fixtures: the payloads and their signatures (made once) ------------------------
KEYS=$WORK/keys
bench_key "$KEYS" "$WORK/steps" "$WORK/steps.done"
trap stop_all EXIT
if [ ! -e "$WORK/steps.done" ]; then
  log "$STEPS payloads of $PAYLOAD_BYTES bytes, signed ..."
  release=$WORK/release; rm -rf "$release" "$WORK/steps"; mkdir -p "$release/payloads/steps"
  for i in $(seq -w 1 $STEPS); do random_bytes $PAYLOAD_BYTES "$((10#$i + 100))" > "$release/payloads/steps/step-$i.bin"; done
  echo "v1: []" > "$release/manifest.yml"
  publish "$release" "$WORK/steps"
  rm -rf "$release"; touch "$WORK/steps.done"
fi
make_tls "$WORK/tls"
CA=$WORK/tls/ca.pem

# --- one tree, nginx server and relay per case ----------------------------------------
# A case is its protocol and round trip, "http1.1-20"; each tree holds the payloads and a
# manifest naming its relay.
CASES=()
for ms in "${ROUND_TRIPS_MS[@]}"; do CASES+=("http1.1-$ms" "http2-$ms"); done
declare -A nginx_port relay
servers=""
for case in "${CASES[@]}"; do
  rm -rf "${WORK:?}/tree-$case"; mkdir -p "$WORK/tree-$case"; cp -al "$WORK/steps/payloads" "$WORK/tree-$case/"
  nginx_port[$case]=$(free_port)
  servers+="
  server { listen 127.0.0.1:${nginx_port[$case]} ssl http2; root $WORK/tree-$case; access_log $WORK/nginx/$case.log connection; }"
done
start_nginx "$WORK/nginx" "
  log_format connection '\$connection \$server_protocol \$request';
  ssl_protocols TLSv1.2 TLSv1.3; ssl_certificate $WORK/tls/server.pem; ssl_certificate_key $WORK/tls/server.key;
  $servers" --cacert "$CA" "https://127.0.0.1:${nginx_port[${CASES[0]}]}/"
for case in "${CASES[@]}"; do
  # The certificate is for 127.0.0.1, so TLS passes the relay unchanged.
  start_relay "${nginx_port[$case]}" "$(awk -v t="${case#*-}" 'BEGIN { print t / 2 }')" "$WORK/relay-$case.port"
  relay[$case]=127.0.0.1:$RELAY_PORT
  {
    [ "${case%-*}" = http2 ] && echo "http2: true"
    echo "v1:"
    for i in $(seq -w 1 $STEPS); do
      echo "  - {src: https://${relay[$case]}/payloads/steps/step-$i.bin, dst: steps/step-$i.bin}"
    done
  } | manifest "$WORK/tree-$case" 2> "$WORK/publish.log" || { cat "$WORK/publish.log" >&2; exit 1; }
done

# The peer's requests: the manifest's signature, the manifest at the digest of that signature,
# then each step's signature and its payload at the digest the manifest pins.
sha3() { openssl dgst -sha3-256 -r "$1" | cut -c1-64; }
declare -A peer_urls
for case in "${CASES[@]}"; do
  base=https://${relay[$case]}
  urls="$base/bootstrap/manifest.yml.gpg?0 $base/bootstrap/manifest.yml?$(sha3 "$WORK/tree-$case/bootstrap/manifest.yml.gpg")"
  for i in $(seq -w 1 $STEPS); do
    step=payloads/steps/step-$i.bin
    urls+=" $base/$step.gpg?0 $base/$step?$(sha3 "$WORK/steps/$step.gpg")"
  done
  peer_urls[$case]=$urls
done

# --- runs ------------------------------------------------------------------------------
OURS_HOME=$WORK/home
INSTALLED=$OURS_HOME/.minecraft/zorvik
mkdir -p "$OURS_HOME/Documents"
declare -A peaks seen
# requests CASE SIDE: checks that the run just ended made the 42 requests, and keeps how they
# went (protocol and connections) in seen[SIDE-CASE].
requests() {
  local log=$WORK/nginx/$1.log count
  count=$(wc -l < "$log")
  [ "$count" = $((2 + 2 * STEPS)) ] || { echo "$2 $1: $count requests, want $((2 + 2 * STEPS))" >&2; exit 1; }
  seen[$2-$1]="$(cut -d' ' -f2 "$log" | sort -u | paste -sd/) on $(cut -d' ' -f1 "$log" | sort -u | wc -l)"
  : > "$log"
}
ours() {  # CASE
  rm -rf "$INSTALLED"
  timed "ours-$1" env HOME="$OURS_HOME" /usr/bin/time -f %M -o "$WORK/mem" \
    "$OURS" "${relay[$1]}" "$KEYS/ring.asc" "$IDENTITY" "$CA"
  local kb
  kb=$(tail -n 1 "$WORK/mem")
  [ "$kb" -le "${peaks[$1]:-0}" ] || peaks[$1]=$kb
  for i in $(seq -w 1 $STEPS); do cmp "$WORK/steps/payloads/steps/step-$i.bin" "$INSTALLED/steps/step-$i.bin"; done
  requests "$1" ours
}
peer() {  # CASE
  # shellcheck disable=SC2086 # the URLs are words
  timed "peer-$1" "$PEER" "${1%-*}" "$CA" ${peer_urls[$1]}
  requests "$1" peer
}
for case in "${CASES[@]}"; do : > "$WORK/nginx/$case.log"; done
for run in $(seq "$RUNS"); do
  log "run $run of $RUNS ..."
  for case in "${CASES[@]}"; do ours "$case"; peer "$case"; done
done
rm -rf "$INSTALLED"

printf '%-34s %8s %8s %7s %9s  %-22s %s\n' case "ours s" "peer s" ratio "ours KB" "ours: protocol on conns" "peer: protocol on conns"
for case in "${CASES[@]}"; do
  ours_s=$(median_s "ours-$case"); peer_s=$(median_s "peer-$case")
  what="HTTP/1.1 manifest vs 6 conns"; [ "${case%-*}" = http2 ] && what="http2: true vs 1 HTTP/2 conn"
  printf '%-34s %8s %8s %7s %9s  %-22s %s\n' "${case#*-} ms, $what" "$ours_s" "$peer_s" \
    "$(awk -v a="$ours_s" -v b="$peer_s" 'BEGIN { printf "%.2f", a / b }')" "${peaks[$case]}" \
    "${seen[ours-$case]}" "${seen[peer-$case]}"
done

# --- the download rows ---------------------------------------------------------------------
stop_all; trap - EXIT
log "the download rows (bench/download.sh) ..."
[ "${DOWNLOAD_ROWS:-yes}" = no ] || bash bench/download.sh

last=http2-${ROUND_TRIPS_MS[-1]}
awk -v a="$(median_s "ours-$last")" -v b="$(median_s "peer-$last")" \
  'BEGIN { printf "latency: ours %.3f s, peer %.3f s, ratio %.2f\n", a, b, a / b }'

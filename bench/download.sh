#!/bin/bash
# Downloads a 300 MB file and a ~250 MB tar.gz archive from nginx on loopback, over http and
# https, with our downloader (progress callback attached) and with curl -o, in one run.
# Prints a table of median times and peak memory, then
# "download: ours X s, peer Y s, ratio Z" with X and Y the sums of the medians.
set -euo pipefail
WORK=${TMPDIR:-/tmp}/zorvik-bench/download
RUNS=${RUNS:-3}
mkdir -p "$WORK/www" "$WORK/out"

source bench/common.sh
log() { printf '[download %(%H:%M:%S)T] %s\n' -1 "$*" >&2; }

# --- build (release) ---------------------------------------------------------------
OURS=$(build_bench download)

# --- fixtures (made once) ----------------------------------------------------------
if [ ! -s "$WORK/www/big.bin" ]; then
  log "big.bin (300,000,000 bytes) ..."
  random_bytes 300000000 > "$WORK/www/big.bin.tmp" && mv "$WORK/www/big.bin.tmp" "$WORK/www/big.bin"
fi
if [ ! -s "$WORK/www/pack.tar.gz" ]; then
  log "pack.tar.gz ..."
  src=$WORK/pack-src; rm -rf "$src"; mkdir -p "$src/data"
  random_bytes 150000000 > "$src/data/assets.bin"
  seq 1 15000000 > "$src/data/index.txt"
  tar -C "$src" --sort=name --mtime=@0 --owner=0 --group=0 -cf - data | gzip -1 -n > "$WORK/www/pack.tar.gz.tmp"
  mv "$WORK/www/pack.tar.gz.tmp" "$WORK/www/pack.tar.gz"; rm -rf "$src"
fi
make_tls "$WORK/tls"
CA=$WORK/tls/ca.pem

# --- nginx on two free loopback ports ------------------------------------------------
HTTP_PORT=$(free_port); HTTPS_PORT=$(free_port)
trap stop_nginx EXIT
start_nginx "$WORK/nginx" "
  server { listen 127.0.0.1:$HTTP_PORT; root $WORK/www; }
  server { listen 127.0.0.1:$HTTPS_PORT ssl; root $WORK/www; ssl_protocols TLSv1.2 TLSv1.3;
           ssl_certificate $WORK/tls/server.pem; ssl_certificate_key $WORK/tls/server.key; }" \
  "http://127.0.0.1:$HTTP_PORT/"

# --- measurement -------------------------------------------------------------------
# One timed run: prints "SECONDS PEAK-KB".
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$WORK/mem" "$@" 2>/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$WORK/mem")"
}
# Median of the runs: prints "SECONDS PEAK-KB" (the peak is the largest of the runs).
measure() {
  local ms=() mem=0 line
  for _ in $(seq "$RUNS"); do
    line=$(timed "$@")
    ms+=("${line% *}"); [ "${line#* }" -gt "$mem" ] && mem=${line#* }
  done
  local median
  median=$(printf '%s\n' "${ms[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")
  echo "$(awk -v m="$median" 'BEGIN { printf "%.3f", m / 1000 }') $mem"
}

ours_total=0; peer_total=0
printf '%-22s %9s %9s %7s %11s %11s\n' case "ours s" "curl s" ratio "ours KB" "curl KB"
for file in big.bin pack.tar.gz; do
  for scheme in http https; do
    port=$HTTP_PORT; [ $scheme = https ] && port=$HTTPS_PORT
    url=$scheme://127.0.0.1:$port/$file
    read -r ours_s ours_kb < <(measure "$OURS" "$url" "$WORK/out/ours" "$CA")
    read -r peer_s peer_kb < <(measure curl -s --http1.1 --no-alpn --cacert "$CA" -o "$WORK/out/peer" "$url")
    cmp -s "$WORK/out/ours" "$WORK/www/$file" || { echo "download of $url differs" >&2; exit 1; }
    printf '%-22s %9s %9s %7s %11s %11s\n' "$file $scheme" "$ours_s" "$peer_s" \
      "$(awk -v a="$ours_s" -v b="$peer_s" 'BEGIN { printf "%.2f", a / b }')" "$ours_kb" "$peer_kb"
    ours_total=$(awk -v a="$ours_total" -v b="$ours_s" 'BEGIN { print a + b }')
    peer_total=$(awk -v a="$peer_total" -v b="$peer_s" 'BEGIN { print a + b }')
  done
done
rm -f "$WORK/out/ours" "$WORK/out/peer"
awk -v a="$ours_total" -v b="$peer_total" \
  'BEGIN { printf "download: ours %.3f s, peer %.3f s, ratio %.2f\n", a, b, a / b }'

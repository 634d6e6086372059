#!/bin/bash
# bench/peer/update.sh SERVER INSTALL_DIR KEYRING -- one update run done with curl, gpgv and GNU tar,
# in the program's order, for bench/update.sh:
#   1. curl https://SERVER/bootstrap/manifest.yml.gpg?<ns>, then manifest.yml?<SHA3-256 of it>
#   2. gpgv of the manifest
#   3. for every line "  - {src: URL, dst: PATH}" of it: curl URL.gpg?<ns>
#   4. for every such step whose DST.gpg differs from the fetched signature:
#      curl URL?<SHA3-256 of the signature> into a temporary file beside DST, gpgv, then
#        .tar.zst: rm -rf DST (the previous version), mkdir DST/._bootstrap, GNU tar into DST
#        anything else: rename onto DST
#      and record the signature in DST.gpg
# PATH is relative to INSTALL_DIR. Env: CURL_OPTS (e.g. --cacert CA --http1.1 --no-alpn).
# Exits non-zero on any failure (bad signature included).
set -euo pipefail
server=$1 install=$2 keyring=$3
# shellcheck disable=SC2206
curl_opts=(-sS --fail ${CURL_OPTS:-})
mkdir -p "$install"
cd "$install"
temp=$(mktemp -d "$install/.peer.XXXXXX")
trap 'rm -rf "$temp"' EXIT

nanos() { date +%s%N; }
sha3() { openssl dgst -sha3-256 -r "$1" | cut -c1-64; }
verify() { gpgv --quiet --keyring "$keyring" "$1" "$2" 2>/dev/null; }

manifest=https://$server/bootstrap/manifest.yml
curl "${curl_opts[@]}" -o "$temp/manifest.gpg" "$manifest.gpg?$(nanos)"
curl "${curl_opts[@]}" -o "$temp/manifest.yml" "$manifest?$(sha3 "$temp/manifest.gpg")"
verify "$temp/manifest.gpg" "$temp/manifest.yml"
mapfile -t steps < <(sed -n 's/^ *- {src: \([^,]*\), dst: \([^}]*\)}$/\1 \2/p' "$temp/manifest.yml")

for i in "${!steps[@]}"; do
  read -r src dst <<< "${steps[$i]}"
  mkdir -p "$(dirname "$dst")"
  curl "${curl_opts[@]}" -o "$temp/$i.gpg" "$src.gpg?$(nanos)"
done

for i in "${!steps[@]}"; do
  read -r src dst <<< "${steps[$i]}"
  sig=$temp/$i.gpg
  if [ -e "$dst.gpg" ] && cmp -s "$sig" "$dst.gpg"; then continue; fi
  download=$dst.$(nanos)
  curl "${curl_opts[@]}" -o "$download" "$src?$(sha3 "$sig")"
  if ! verify "$sig" "$download"; then rm -f "$download"; exit 1; fi
  case $src in
    *.tar.zst)
      rm -rf "$dst"
      mkdir -p "$dst/._bootstrap"
      tar --no-same-owner --touch --zstd -xf "$download" -C "$dst"   # neither owner nor times, as the program
      rm -f "$download" ;;
    *) mv -f "$download" "$dst" ;;
  esac
  cp "$sig" "$dst.gpg"
done

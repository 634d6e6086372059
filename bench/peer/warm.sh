#!/bin/bash
# bench/peer/warm.sh BASE_URL STATE_DIR KEYRING -- a start with nothing changed, done with standard
# tools, for bench/update.sh:
#   one curl process, one keep-alive connection, 22 sequential GETs:
#     manifest.yml.gpg?<ns>, manifest.yml?<ns>, and one signature per step (20)
#   then gpgv of the manifest, and a byte comparison of each step signature with
#   STATE_DIR/step-NN.bin.gpg (copied there when it differs: the first run fills STATE_DIR).
# The program asks for the manifest by the SHA3-256 digest of the signature it has just fetched;
# one curl process cannot make a request depend on an earlier body, so the manifest URL carries
# the time instead (nginx ignores queries). That keeps all 22 GETs on one connection, as the
# program does. Env: CURL_OPTS as in bench/peer/update.sh.
set -euo pipefail
base=$1 state=$2 keyring=$3
# shellcheck disable=SC2206
curl_opts=(-sS --fail ${CURL_OPTS:-})
t=$(date +%s%N)
d=$(mktemp -d "${TMPDIR:-/tmp}/peerwarm.XXXXXX")
trap 'rm -rf "$d"' EXIT
args=(-o "$d/m.gpg" "$base/bootstrap/manifest.yml.gpg?$t" -o "$d/m.yml" "$base/bootstrap/manifest.yml?$t")
for i in $(seq -w 1 20); do args+=(-o "$d/s$i.gpg" "$base/payloads/steps/step-$i.bin.gpg?$t"); done
curl "${curl_opts[@]}" "${args[@]}"
gpgv --quiet --keyring "$keyring" "$d/m.gpg" "$d/m.yml" 2>/dev/null
mkdir -p "$state"
for i in $(seq -w 1 20); do
  cmp -s "$d/s$i.gpg" "$state/step-$i.bin.gpg" || cp "$d/s$i.gpg" "$state/step-$i.bin.gpg"
done

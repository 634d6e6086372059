#!/bin/bash
# Checking a detached signature over a 300 MB file: our VerifyFile against gpgv, and against
# sha256sum / sha512sum and openssl dgst, which only compute the digest that the check is bound by.
set -euo pipefail
WORK=${TMPDIR:-/tmp}/zorvik-bench/verify
SIZE=300000000
RUNS=${RUNS:-5}
IDENTITY="Zorvik Games (Zorvik Client)"
export LC_ALL=C

source bench/common.sh
BENCH=$(build_bench verify)

mkdir -p "$WORK"
FILE=$WORK/payload.bin
[ "$(stat -c %s "$FILE" 2>/dev/null || echo 0)" = "$SIZE" ] || head -c "$SIZE" /dev/urandom > "$FILE"

# A throwaway key and its signatures, made fresh for the run; the agent is stopped at once.
KEYS=$WORK/keys
rm -rf "$KEYS"
mkdir -m 700 -p "$KEYS/home"
GPG=(gpg --homedir "$KEYS/home" --batch --yes --quiet --pinentry-mode loopback --passphrase "")
"${GPG[@]}" --quick-gen-key "$IDENTITY" rsa2048 sign never
"${GPG[@]}" --armor --export > "$KEYS/ring.asc"
"${GPG[@]}" --export > "$KEYS/ring.gpg"
for digest in SHA256 SHA512; do
  "${GPG[@]}" --armor --detach-sign --digest-algo "$digest" --output "$KEYS/$digest.asc" "$FILE"
done
gpgconf --homedir "$KEYS/home" --kill gpg-agent

# Each side must succeed before it is timed.
for digest in SHA256 SHA512; do
  "$BENCH" "$KEYS/ring.asc" "$IDENTITY" "$KEYS/$digest.asc" "$FILE"
  gpgv --keyring "$KEYS/ring.gpg" "$KEYS/$digest.asc" "$FILE" 2>/dev/null
done

hyperfine -N --style basic --warmup 1 --runs "$RUNS" --export-json "$WORK/times.json" \
  -n "ours sha256" "$BENCH '$KEYS/ring.asc' '$IDENTITY' '$KEYS/SHA256.asc' '$FILE'" \
  -n "sha256sum" "sha256sum '$FILE'" \
  -n "openssl sha256" "openssl dgst -sha256 '$FILE'" \
  -n "gpgv sha256" "gpgv --keyring '$KEYS/ring.gpg' '$KEYS/SHA256.asc' '$FILE'" \
  -n "ours sha512" "$BENCH '$KEYS/ring.asc' '$IDENTITY' '$KEYS/SHA512.asc' '$FILE'" \
  -n "sha512sum" "sha512sum '$FILE'" \
  -n "openssl sha512" "openssl dgst -sha512 '$FILE'" \
  -n "gpgv sha512" "gpgv --keyring '$KEYS/ring.gpg' '$KEYS/SHA512.asc' '$FILE'" >/dev/null

python3 - "$WORK/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"{'command':<14}{'median s':>10}")
for name, median in runs.items():
    print(f"{name:<14}{median:>10.3f}")
for d in ("sha256", "sha512"):
    ours = runs[f"ours {d}"]
    print(f"{d}: ours/{d}sum {ours / runs[f'{d}sum']:.3f}, ours/openssl {ours / runs[f'openssl {d}']:.3f},"
          f" ours/gpgv {ours / runs[f'gpgv {d}']:.3f}")
ours, peer = runs["ours sha256"], runs["gpgv sha256"]
print(f"verify: ours {ours:.3f} s, peer {peer:.3f} s, ratio {ours / peer:.3f}")
PY

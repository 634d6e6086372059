# Shared by the benchmarks; sourced, not run.

# build_bench NAME [TARGET...]: builds the benchmark program NAME_bench, and the other targets,
# in build/bench and prints the program's path.
build_bench() {
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build build/bench -j2 --target "$1_bench" "${@:2}" >/dev/null
  echo "$PWD/build/bench/bench/$1_bench"
}

# build_update_bench [TARGET...]: update_bench as OURS, with the maker's tools that publish uses
# and the other targets.
build_update_bench() {
  OURS=$(build_bench update zorvik-verify-tree zorvik-pin-manifest zorvik-frame-payload "$@")
  # The maker's tool runs its helpers from this build.
  export ZORVIK_VERIFY_TREE=$PWD/build/bench/tools/zorvik-verify-tree
}

random_bytes() {  # COUNT [SEED]: deterministic incompressible bytes
  head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K 00112233445566778899aabbccddeeff \
    -iv "${2:-0}" 2>/dev/null
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# make_tls DIR: a bench CA (DIR/ca.pem) and a certificate for 127.0.0.1 (DIR/server.pem and
# DIR/server.key), made once.
make_tls() {
  local t=$1
  [ -s "$t/server.pem" ] && return
  mkdir -p "$t"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$t/ca.key" -out "$t/ca.pem" \
    -days 3650 -subj "/CN=bench CA" -addext "basicConstraints=critical,CA:TRUE" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$t/server.key" -out "$t/server.csr" \
    -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$t/server.ext"
  openssl x509 -req -in "$t/server.csr" -CA "$t/ca.pem" -CAkey "$t/ca.key" -CAcreateserial \
    -out "$t/server.pem" -days 3650 -extfile "$t/server.ext" 2>/dev/null
}

# start_nginx DIR HTTP-LINES CURL-ARGS...: nginx with its files in DIR, the given lines (servers,
# log formats) inside its http block, in the background as NGINX_PID; returns once curl with
# CURL-ARGS gets an answer.
NGINX_PID=""
start_nginx() {
  local n=$1 lines=$2 user=""
  shift 2
  mkdir -p "$n"
  [ "$(id -u)" = 0 ] && user="user root root;"
  cat > "$n/nginx.conf" <<CONF
$user
worker_processes 1;
pid $n/nginx.pid;
error_log $n/error.log warn;
events { worker_connections 64; }
http {
  default_type application/octet-stream;
  access_log off;
  client_body_temp_path $n/body; proxy_temp_path $n/proxy; fastcgi_temp_path $n/fastcgi;
  uwsgi_temp_path $n/uwsgi; scgi_temp_path $n/scgi;
  sendfile on; tcp_nopush on; tcp_nodelay on; output_buffers 2 256k;
  keepalive_requests 1000;
$lines
}
CONF
  /usr/sbin/nginx -p "$n/" -e "$n/error.log" -c "$n/nginx.conf" -g 'daemon off;' </dev/null >/dev/null 2>&1 &
  NGINX_PID=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "$@" && return; sleep 0.05
  done
}

# Stops our nginx by its process id.
stop_nginx() {
  [ -z "$NGINX_PID" ] || { kill -TERM "$NGINX_PID" 2>/dev/null; wait "$NGINX_PID" 2>/dev/null || true; }
}

# start_relay TARGET-PORT ONE-WAY-MS PORT-FILE: bench/latency_relay.py to 127.0.0.1:TARGET-PORT
# in the background, its process id added to RELAY_PIDS; returns once it listens, with its
# loopback port in RELAY_PORT.
RELAY_PIDS=()
start_relay() {
  rm -f "$3"
  python3 bench/latency_relay.py "$1" "$2" "$3" </dev/null >/dev/null 2>"$3.log" &
  RELAY_PIDS+=("$!")
  for _ in $(seq 100); do
    [ -s "$3" ] && { RELAY_PORT=$(cat "$3"); return; }
    sleep 0.05
  done
  echo "latency relay did not start: $(cat "$3.log")" >&2
  return 1
}

# Stops our relays, each by its process id.
stop_relays() {
  local pid
  for pid in "${RELAY_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
}

# On every way out of a benchmark: our relays and nginx by their process ids, and only the bench
# key's own agent.
stop_all() {
  stop_relays
  stop_nginx
  gpgconf --homedir "$GNUPGHOME" --kill gpg-agent 2>/dev/null || true
}

# The signer's identity, as the program trusts it.
IDENTITY="Zorvik Games (Zorvik Client)"

# bench_key DIR [SIGNED...]: the signing key, RSA-4096 like the product's (a cert+sign primary
# and an encryption subkey), made once in DIR: GNUPGHOME is DIR/home (exported), the public key
# DIR/ring.asc and DIR/ring.gpg, its fingerprint in FINGERPRINT. Making it removes SIGNED, what
# an earlier key signed.
bench_key() {
  local keys=$1 gpg=(gpg --batch --quiet --pinentry-mode loopback --passphrase '') fingerprint
  export GNUPGHOME=$keys/home
  if [ ! -s "$keys/ring.gpg" ]; then
    echo "RSA-4096 signing key in $keys ..." >&2
    rm -rf "$keys" "${@:2}"
    mkdir -m 700 -p "$GNUPGHOME"
    "${gpg[@]}" --quick-gen-key "$IDENTITY" rsa4096 cert,sign never
    fingerprint=$(gpg --batch --quiet --with-colons --list-keys "$IDENTITY" | awk -F: '/^fpr/ { print $10; exit }')
    "${gpg[@]}" --quick-add-key "$fingerprint" rsa4096 encr never
    echo "$fingerprint" > "$keys/fingerprint"
    gpg --batch --armor --export "$fingerprint" > "$keys/ring.asc"
    gpg --batch --export "$fingerprint" > "$keys/ring.gpg.tmp" && mv "$keys/ring.gpg.tmp" "$keys/ring.gpg"
  fi
  FINGERPRINT=$(cat "$keys/fingerprint")
}

# publish RELEASE TREE [OPTION...]: the maker's tool signs RELEASE into TREE with the bench key.
# A release holding only manifest.yml re-signs the manifest and leaves the published payloads alone.
publish() { tools/zorvik-publish sign "${@:3}" "$1" "$2" "$FINGERPRINT" "$GNUPGHOME" >/dev/null; }

# manifest TREE [OPTION...]: publishes the manifest read from standard input into TREE, through
# a release folder $WORK/manifest that holds only it.
manifest() {
  local release=$WORK/manifest
  rm -rf "$release"; mkdir -p "$release"
  cat > "$release/manifest.yml"
  publish "$release" "$@"
  rm -rf "$release"
}

# timed NAME COMMAND...: one run of the command, its seconds appended to times[NAME]. Timed
# without a wrapper process, which would add milliseconds to the shortest runs.
declare -A times
timed() {
  local name=$1 start=$EPOCHREALTIME
  shift
  "$@"
  times[$name]+="$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }') "
}

median_s() {  # NAME: the median of its runs in seconds
  printf '%s\n' ${times[$1]} | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] }'
}

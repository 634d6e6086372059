# Start-up time to the first presented frame on an Xvfb server: the splash through WithUI (ours)
# against a minimal GLFW program that opens a window and presents one frame (peer). Both runs end
# right after that frame, so a run's wall time is its start-up plus the same small teardown.
set -eu
work=${TMPDIR:-/tmp}/zorvik-bench
mkdir -p "$work"

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build/bench -j2 --target startup_bench > /dev/null
bench=build/bench/bench/startup_bench

# Xvfb picks a free display and writes its number once it accepts clients.
exec 3> "$work/startup-display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2> /dev/null &
xvfb=$!
exec 3>&-
trap 'kill $xvfb' EXIT
for _ in $(seq 100); do [ -s "$work/startup-display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/startup-display")"
unset WAYLAND_DISPLAY

echo "ours: $("$bench" splash)"
echo "peer: $("$bench" bare)"
json=$work/startup.json
hyperfine --warmup 3 --runs 30 --output null --export-json "$json" -n ours "$bench splash" -n peer "$bench bare" >&2
python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = results["ours"]["median"], results["peer"]["median"]
print("| run | median s | stddev s |")
print("|---|---|---|")
for name in ("ours", "peer"):
    print(f"| {name} | {results[name]['median']:.4f} | {results[name]['stddev']:.4f} |")
print(f"startup: ours {ours:.4f} s, peer {peer:.4f} s, ratio {ours / peer:.2f}")
PY

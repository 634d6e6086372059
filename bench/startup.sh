# Start-up time to the first presented frame on an Xvfb server: the splash through WithUI (ours)
# against a minimal GLFW program that opens a window and presents one frame (peer): the time from
# just before the process is started to that frame, 30 interleaved runs of each.
set -eu
work=${TMPDIR:-/tmp}/zorvik-bench
mkdir -p "$work"

source bench/common.sh
bench=$(build_bench startup)

# Xvfb picks a free display and writes its number once it accepts clients.
exec 3> "$work/startup-display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 2> /dev/null &
xvfb=$!
exec 3>&-
trap 'kill $xvfb' EXIT
for _ in $(seq 100); do [ -s "$work/startup-display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/startup-display")"
unset WAYLAND_DISPLAY

python3 - "$bench" <<'PY'
import statistics, subprocess, sys, time
bench = sys.argv[1]
runs = 30

def first_frame(mode):
    started = time.monotonic()
    out = subprocess.run([bench, mode], capture_output=True, text=True, check=True).stdout
    return float(out.split()[0]) - started

for mode in ("splash", "bare"):  # warm-up
    first_frame(mode)
times = {"splash": [], "bare": []}
for _ in range(runs):  # interleaved, so that load on the machine hits both alike
    for mode in times:
        times[mode].append(first_frame(mode))
ours, peer = statistics.median(times["splash"]), statistics.median(times["bare"])
print("| run | median s | stddev s |")
print("|---|---|---|")
for name, mode in (("ours", "splash"), ("peer", "bare")):
    print(f"| {name} | {statistics.median(times[mode]):.4f} | {statistics.stdev(times[mode]):.4f} |")
print(f"startup: ours {ours:.4f} s, peer {peer:.4f} s, ratio {ours / peer:.2f}")
PY

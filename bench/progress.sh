# Cost of progress reporting: a 300 MB file read in 32 KiB chunks with SetProgress after every read
# while another thread paints at display rate (ours), against the same reads without progress (peer).
set -eu
work=${TMPDIR:-/tmp}/zorvik-bench
file=$work/progress-300M.bin
mkdir -p "$work"
[ -f "$file" ] || head -c 300000000 /dev/urandom > "$file"

source bench/common.sh
bench=$(build_bench progress)

"$bench" progress "$file"
json=$work/progress.json
hyperfine -N --warmup 3 --runs 50 --export-json "$json" -n ours "$bench progress $file" -n peer "$bench plain $file" >&2
python3 - "$json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, peer = results["ours"]["median"], results["peer"]["median"]
print("| run | median s | stddev s |")
print("|---|---|---|")
for name in ("ours", "peer"):
    print(f"| {name} | {results[name]['median']:.3f} | {results[name]['stddev']:.3f} |")
calls = 300000000 // 32768 + 1
print(f"extra time per SetProgress call: {(ours - peer) / calls * 1e6:.1f} us over {calls} calls")
print(f"progress: ours {ours:.3f} s, peer {peer:.3f} s, ratio {ours / peer:.2f}")
PY

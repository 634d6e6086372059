#!/bin/sh
# The demo's stand-in for the client: launched detached by the bootstrapper, it leaves a mark
# beside itself and shows a window saying who started it.
here=$(cd "$(dirname "$0")/.." && pwd)
{ date '+%Y-%m-%d %H:%M:%S'; echo "started by: $2"; echo "process group: $(ps -o pgid= $$)"; } > "$here/launched"
if [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null; then
  exec xmessage -geometry +40+40 -timeout 30 "Zorvik Client (demo) is running.
Installed in $here
Started by $2"
fi

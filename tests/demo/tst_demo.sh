#!/usr/bin/env bash
# scripts/demo as a user runs it, on the tree the suite built: the panel comes up against the
# simulator and polls it (with --loader: wakes the loader in its flash terminal), the README's
# socat line unplugs the simulator, and a logout's signal ends both, leaving nothing behind.
# Usage: tst_demo.sh SOURCE BUILD [demo arguments...]
set -euo pipefail
top=$1
export BUILD_DIR=$2 QT_QPA_PLATFORM=offscreen
shift 2
loader=
[[ " $* " == *" --loader "* ]] && loader=yes
out=$(mktemp)
setsid "$top/scripts/demo" "$@" >"$out" 2>&1 </dev/null &
demo=$!
trap 'kill -KILL -- "-$demo" 2>/dev/null || true; cat "$out"' EXIT

fail() { echo "tst_demo: $*" >&2; exit 1; }
status() { printf 'status\n' | socat -t 5 - "UNIX-CONNECT:$ctl" 2>/dev/null || true; }

ctl=
for _ in $(seq 600); do
    ctl=$(sed -n 's/^simulator log: .* (control socket \(.*\))$/\1/p' "$out")
    [ -n "$ctl" ] && break
    kill -0 "$demo" 2>/dev/null || fail "the demo ended before the simulator was up"
    sleep 0.1
done
[ -n "$ctl" ] || fail "no simulator after 60 s"

# The panel has read the display: the simulator has received blocks from its client. In the
# loader, the panel's probe found it and the flash terminal woke it.
polled=
for _ in $(seq 300); do
    s=$(status)
    if [ -n "$loader" ]; then
        [[ $s =~ loader=(quick-flash|flash-update) ]] && polled=yes && break
    elif [[ $s =~ rx=([0-9]+) ]] && [ "${BASH_REMATCH[1]}" -gt 0 ] && [[ $s == *client=9600,N,8,1* ]]; then
        polled=yes
        break
    fi
    sleep 0.1
done
[ -n "$polled" ] || fail "the panel never reached the simulator: $(status)"

# The fault the README shows, in its words.
echo unplug | socat - UNIX-CONNECT:"$ctl" >/dev/null
[[ $(status) == *plugged=no* ]] || fail "the README's unplug line left the simulator plugged: $(status)"

kill -TERM -- "-$demo"
rc=0
wait "$demo" || rc=$?
[ "$rc" -eq 0 ] || fail "the demo ended with $rc after SIGTERM"
[ ! -e "$ctl" ] || fail "the demo left its folder behind: $(dirname "$ctl")"
pgrep -g "$demo" >/dev/null && fail "processes of the demo still run: $(pgrep -a -g "$demo")"
trap - EXIT
echo "tst_demo: the panel reached the simulator, which unplugged, and both ended on SIGTERM"

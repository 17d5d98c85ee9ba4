#!/usr/bin/env bash
# scripts/demo as a user runs it, on the tree the suite built: the panel comes up against the
# simulator and polls it (with --loader: wakes the loader in its flash terminal), the README's
# socat line unplugs the simulator, and a logout's signal ends both, leaving nothing behind.
# With --xvfb first: without a display the demo says to run it under xvfb-run, and so run it
# comes up on the X server that xvfb-run starts (-a: on a free display number).
# Usage: tst_demo.sh SOURCE BUILD [--xvfb] [demo arguments...]
set -euo pipefail
top=$1
export BUILD_DIR=$2 QT_QPA_PLATFORM=offscreen
shift 2
demo=("$top/scripts/demo")
ended=0
if [ "${1:-}" = --xvfb ]; then
    shift
    unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
    rc=0
    hint=$("$top/scripts/demo" 2>&1 </dev/null) || rc=$?
    [ "$rc" -eq 1 ] && [[ $hint == *"run it as: xvfb-run scripts/demo"* ]] ||
        { echo "tst_demo: without a display the demo ended with $rc: $hint" >&2; exit 1; }
    demo=(xvfb-run -a "$top/scripts/demo")
    # xvfb-run, a shell script, ends of the signal itself; what it ran must still end cleanly.
    ended=143
fi
loader=
[[ " $* " == *" --loader "* ]] && loader=yes
out=$(mktemp)
setsid "${demo[@]}" "$@" >"$out" 2>&1 </dev/null &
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
[ "$rc" -eq "$ended" ] || fail "the demo ended with $rc after SIGTERM"
[ ! -e "$ctl" ] || fail "the demo left its folder behind: $(dirname "$ctl")"
# What the demo started ends with it (a process that is only waiting to be reaped has ended).
for _ in $(seq 100); do
    pgrep -g "$demo" -r R,S,D,T >/dev/null || break
    sleep 0.1
done
pgrep -g "$demo" -r R,S,D,T >/dev/null && fail "processes of the demo still run: $(pgrep -a -g "$demo")"
trap - EXIT
echo "tst_demo: the panel reached the simulator, which unplugged, and both ended on SIGTERM"

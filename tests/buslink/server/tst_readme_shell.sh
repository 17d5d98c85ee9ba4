#!/usr/bin/env bash
# The README's shell lines for the D-Bus server, as they stand there: the block that starts the
# simulator, the server and the Python example, then the gdbus line, in one shell on a session
# bus of its own (dbus-run-session, as the README says for a shell without a desktop session).
# Usage: tst_readme_shell.sh SOURCE BUILD
set -euo pipefail
top=$1
build=$2
fail() { echo "tst_readme_shell: $*" >&2; exit 1; }

# The sh block after a line of the README that starts with the given words.
block() {
    awk -v start="$1" 'index($0, start) == 1 {found = 1} found && /^```sh$/ {inside = 1; next}
        inside && /^```$/ {exit} inside {print}' "$top/README.md"
}
start=$(block "Against the simulator, in one shell")
press=$(block "zelbusblocktype)\` does a whole exchange")
[ -n "$start" ] || fail "no shell block for the server in the README"
[ -n "$press" ] || fail "no gdbus line in the README"

# The README's paths are the tree's: build/ and buslink/ beside each other.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
ln -s "$build" "$tree/build"
ln -s "$top/buslink" "$tree/buslink"
cd "$tree"
out=$(dbus-run-session -- bash -c "set -euo pipefail -m
$start
echo '-- gdbus'
$press
kill %1 %2" 2>"$tree/stderr") || { cat "$tree/stderr" >&2; fail "the README's lines failed"; }
printf '%s\n' "$out"
example=$(sed '/^-- gdbus$/,$d' <<<"$out")
calls=$(sed '1,/^-- gdbus$/d' <<<"$out")
# The example printed the display's two lines; each gdbus call answered with LastError 0.
[ "$(wc -l <<<"$example")" -ge 2 ] || fail "the example printed no display: $example"
[ "$(grep -c ', 0)$' <<<"$calls")" -eq 2 ] || fail "the gdbus line did not answer twice with 0: $calls"
echo "tst_readme_shell: the README's server lines run as written"

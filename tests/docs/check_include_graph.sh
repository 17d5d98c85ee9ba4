#!/usr/bin/env bash
# scripts/include-graph as the README's layout names it: it runs, and its graph keeps the one-way
# includes that the layout's rows state ("Includes `a/` and `b/` only"), with no folder of
# buslink/ including one that includes it back.
set -euo pipefail
top=$1
graph=$("$top/scripts/include-graph" "$top")
printf '%s\n' "$graph"
fail() { echo "check_include_graph: $*" >&2; exit 1; }

declare -A includes
while read -r dir arrow rest; do
    [ "$arrow" = "->" ] || fail "a line of the graph reads: $dir $arrow $rest"
    includes[$dir]=$(sed 's/ ([0-9]*)//g; s/,//g; s/(none)//' <<<"$rest")
done <<<"$graph"
[ "${#includes[@]}" -gt 0 ] || fail "no folder in the graph"

rows=0
while IFS= read -r row; do
    dir=$(sed -n 's/^| `buslink\/\([a-z]*\)\/` |.*/\1/p' <<<"$row")
    allowed=$(sed -n 's/.*Includes \(.*\) only.*/\1/p' <<<"$row" | { grep -o '`[a-z]*/`' || true; } | tr -d '`/' | tr '\n' ' ')
    [ -n "$dir" ] && [ -n "$allowed" ] || continue
    rows=$((rows + 1))
    [ -n "${includes[$dir]+set}" ] || fail "the README names buslink/$dir/, the graph has no such folder"
    for inc in ${includes[$dir]}; do
        [[ " $allowed " == *" $inc "* ]] || fail "buslink/$dir/ includes $inc/; the README allows only: $allowed"
    done
done <"$top/README.md"
[ "$rows" -gt 0 ] || fail "the README's layout states no folder's includes"

for dir in "${!includes[@]}"; do
    for inc in ${includes[$dir]}; do
        [[ " ${includes[$inc]:-} " == *" $dir "* ]] && fail "buslink/$dir/ and buslink/$inc/ include each other"
    done
done
echo "check_include_graph: $rows folders keep the includes the README states"

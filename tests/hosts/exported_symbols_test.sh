#!/usr/bin/env bash
# Usage: exported_symbols_test.sh NM BINARY SYMBOL...
# Passes when the binary's dynamic symbol table defines exactly the given symbols: the entry
# points a host looks up, and nothing of the engine, the framework or the standard library that
# another plug-in in the same host could bind to.
set -euo pipefail
nm_tool=$1 binary=$2
shift 2

[ -f "$binary" ] || { echo "no binary at $binary" >&2; exit 1; }
exported=$("$nm_tool" -D --defined-only -P "$binary" | awk '{ print $1 }' | sort -u)
expected=$(printf '%s\n' "$@" | sort -u)

if [ "$exported" != "$expected" ]; then
    echo "$(basename "$binary") exports other symbols than its entry points:"
    diff <(echo "$expected") <(echo "$exported") | sed -n 's/^> /  unexpected: /p; s/^< /  missing:    /p' | head -40
    echo "($(echo "$exported" | wc -l) exported in all)"
    exit 1
fi
echo "$(basename "$binary") exports only: $(echo "$exported" | paste -sd ' ')"

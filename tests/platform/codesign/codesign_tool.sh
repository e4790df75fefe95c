#!/usr/bin/env bash
# Usage: codesign_tool.sh TAVIT_CODESIGN
set -euo pipefail
tool="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

anchor="$("$tool" keygen "$work/key")"
[[ "$anchor" =~ ^[0-9a-f]{64}$ ]] || { echo "keygen printed '$anchor'"; exit 1; }
[ "$(stat -c %a "$work/key")" = 600 ] || { echo "the secret key file is readable by others"; exit 1; }
[ "$("$tool" public-key "$work/key")" = "$anchor" ] || { echo "public-key differs from keygen"; exit 1; }
if "$tool" keygen "$work/key" 2>/dev/null; then echo "keygen overwrote a key"; exit 1; fi

# No byte is X, so the edit below always changes the file.
head -c 4096 /dev/urandom | tr X Y > "$work/lib.dylib"
"$tool" verify --anchor "$anchor" --team TEAM123456 "$work/lib.dylib" > "$work/out" && { echo "unsigned passed"; exit 1; }
grep -q "not signed" "$work/out"

"$tool" sign --key "$work/key" --team TEAM123456 "$work/lib.dylib"
"$tool" verify --anchor "$anchor" --team TEAM123456 "$work/lib.dylib" | grep -q ": valid$"
"$tool" verify --anchor "$anchor" --team OTHER12345 "$work/lib.dylib" > "$work/out" && { echo "other team passed"; exit 1; }
grep -q "does not satisfy" "$work/out"

printf 'X' | dd of="$work/lib.dylib" bs=1 seek=100 conv=notrunc status=none
"$tool" verify --anchor "$anchor" --team TEAM123456 "$work/lib.dylib" > "$work/out" && { echo "edited file passed"; exit 1; }
grep -q "modified" "$work/out"
echo "signing tool works"

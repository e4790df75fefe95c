#!/usr/bin/env bash
# The add-in library exports exactly the names of its export lists (one name a line), and none of the
# host's OLE routines (it finds those in the host process at run time).
set -euo pipefail
lib="$1"
lists="$2"
status=0
expected=$(cat "$lists"/*.txt | grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | sort)
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported names differ from the export list:"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
for routine in SysAllocString SysAllocStringLen SysFreeString SysStringByteLen SysStringLen VariantInit VariantClear; do
  if nm -D "$lib" | awk '{print $NF}' | grep -qx "$routine"; then
    echo "the library names the host routine $routine"
    status=1
  fi
done
[ $status -eq 0 ] && echo "exports: $(echo "$actual" | wc -l) names, as listed; no host routine named"
exit $status

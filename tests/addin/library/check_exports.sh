#!/usr/bin/env bash
# The add-in library exports exactly the names of its export list, and none of the host's OLE routines
# (it finds those in the host process at run time).
set -euo pipefail
lib="$1"
map="$2"
status=0
expected=$(sed -n '/global:/,/local:/p' "$map" | grep -E '^\s+[A-Za-z_][A-Za-z0-9_]*;' | tr -d ' ;' | sort)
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

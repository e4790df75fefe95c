#!/usr/bin/env bash
# scripts/check-code-rules over small trees: a clean one passes, and each tree with one offending file fails
# with the line of its rule.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-code-rules"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A tree with one clean file, plus `file` holding `text` when given.
tree() {
  local root="$work/$1" file="${2:-}" text="${3:-}"
  mkdir -p "$root/platform/ok/src" "$root/common" "$root/addin" "$root/app" "$root/standins/powerpoint/host"
  printf 'int ok() { return 1; }\n' >"$root/platform/ok/src/Ok.cpp"
  if [ -n "$file" ]; then
    mkdir -p "$root/$(dirname "$file")"
    printf '%s\n' "$text" >"$root/$file"
  fi
  echo "$root"
}

# expect NAME PASSES|FAILS [TEXT-IN-OUTPUT] -- FILE CONTENT
expect() {
  local name="$1" outcome="$2" needle="$3" root output status=0
  root="$(tree "$name" "$4" "$5")"
  output="$(bash "$check" "$root" 2>&1)" || status=$?
  if [ "$outcome" = passes ] && [ "$status" != 0 ]; then
    echo "FAIL $name: refused a clean tree: $output"
    failures=$((failures + 1))
  elif [ "$outcome" = fails ] && { [ "$status" != 1 ] || [[ "$output" != *"$needle"* ]]; }; then
    echo "FAIL $name: status $status, output: $output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

long="$(for _ in $(seq 701); do echo '// a line'; done)"
expect clean passes "" "" ""
expect long-file fails "lines (at most 700)" addin/x/src/Long.cpp "$long"
expect object-ref fails "GObject references are held" app/x/src/Ref.cpp 'void f(void* w) { g_object_ref(w); }'
expect empty-catch fails "an empty catch (...)" \
  platform/async/src/Executor.cpp $'void f() {\n    try {\n        g();\n    } catch (...) {\n    }\n}'
expect catch-all-outside-boundary fails "catch (...) belongs to the boundaries" common/x/src/Sort.cpp \
  $'void f() {\n    try {\n        g();\n    } catch (...) {\n        log("failed");\n    }\n}'
expect catch-all-at-boundary passes "" addin/native/exports/src/NativeEntryPoints.cpp \
  $'int f() noexcept {\n    try {\n        return g();\n    } catch (...) {\n        log("failed");\n        return 1;\n    }\n}'

[ "$failures" = 0 ]

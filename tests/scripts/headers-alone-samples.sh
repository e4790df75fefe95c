#!/usr/bin/env bash
# The header-alone check (tavit_headers_alone in cmake/TavitHelpers.cmake) over a small project: a header
# that includes what it uses passes; one that leans on an include it lacks, one whose own template use does
# not compile, and one that warns under its target's options fail the build, each naming its header. A
# header that passed is parsed again only when it changes; TAVIT_CHECK_HEADERS puts the check in the
# default build, and without it the check is the target tavit_headers_alone alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# name|passes or fails|the header's text
cases=(
  'Complete|passes|#include <vector>
inline std::vector<int> ones() { return {1, 1}; }'
  'MissingInclude|fails|inline std::vector<int> ones() { return {1, 1}; }'
  'BadInstantiation|fails|template <class T> int size_of(const T& t) { return t.size(); }
inline int three = size_of(3);'
  'UnusedVariable|fails|inline int one() { int unused; return 1; }'
)
mkdir -p "$work/src/include"
: >"$work/src/empty.cpp"
{
  echo 'cmake_minimum_required(VERSION 3.25)'
  echo 'project(HeadersAlone LANGUAGES CXX)'
  echo 'set(CMAKE_CXX_STANDARD 20)'
  echo "include($root/cmake/TavitHelpers.cmake)"
} >"$work/src/CMakeLists.txt"
for entry in "${cases[@]}"; do
  IFS='|' read -r name _ <<<"$entry"
  printf '#pragma once\n%s\n' "${entry#*|*|}" >"$work/src/include/$name.h"
  {
    echo "add_library($name STATIC empty.cpp)"
    echo "target_compile_options($name PRIVATE -Wall -Werror)"
    echo "tavit_headers_alone($name include/$name.h)"
  } >>"$work/src/CMakeLists.txt"
done

# In the default build: every case is parsed, the failing ones fail.
cmake -S "$work/src" -B "$work/on" -G Ninja -DTAVIT_CHECK_HEADERS=ON >/dev/null
output="$(cmake --build "$work/on" -- -k 0 2>&1)" && fail "the default build passed with faulty headers"
for entry in "${cases[@]}"; do
  IFS='|' read -r name outcome _ <<<"$entry"
  if grep -q "^FAILED: .*/include/$name\.h\.cpp\.o" <<<"$output"; then failed=fails; else failed=passes; fi
  if [ "$failed" = "$outcome" ]; then echo "ok   $name $outcome"; else fail "$name $failed, expected: $outcome"; fi
done

# A header that passed is not parsed again until it changes.
output="$(cmake --build "$work/on" --target Complete_headers_alone 2>&1)"
[[ "$output" == *"no work to do"* ]] || fail "a checked header was parsed again: $output"
touch "$work/src/include/Complete.h"
output="$(cmake --build "$work/on" --target Complete_headers_alone 2>&1)"
[[ "$output" == *"Complete.h.cpp.o"* ]] || fail "a changed header was not parsed again: $output"

# Without TAVIT_CHECK_HEADERS the default build leaves the check to its own target.
cmake -S "$work/src" -B "$work/off" -G Ninja -DTAVIT_CHECK_HEADERS=OFF >/dev/null
cmake --build "$work/off" >/dev/null 2>&1 || fail "the default build parsed the headers without TAVIT_CHECK_HEADERS"
cmake --build "$work/off" --target tavit_headers_alone >/dev/null 2>&1 &&
  fail "the target tavit_headers_alone passed with faulty headers"

[ "$failures" = 0 ]

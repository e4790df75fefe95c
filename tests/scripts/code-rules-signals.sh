#!/usr/bin/env bash
# scripts/check-code-rules refuses a signal connected or disconnected outside the owner header: each sample
# below, alone in a small tree beside the owner header, must fail the check with the rule's message, and the
# tree without it must pass.
# Usage: code-rules-signals.sh <source root>
set -euo pipefail
source_root="$1"
check="$source_root/scripts/check-code-rules"
owner=platform/gtk/include/tavit/gtk/GObjectOwners.h
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fresh_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"/{platform,common,addin,app}/x "$work/tree/standins/powerpoint/host" \
    "$work/tree/$(dirname "$owner")"
  cp "$source_root/$owner" "$work/tree/$owner"
  # Code that goes through the owner, and asks whether a handler is connected: both allowed.
  cat >"$work/tree/platform/x/Allowed.cpp" <<'CPP'
auto connection = SignalConnection::connect(widget, "clicked", G_CALLBACK(clicked), this);
bool connected = g_signal_handler_is_connected(widget, id);
CPP
}

failures=0
fresh_tree
if ! output="$(bash "$check" "$work/tree" 2>&1)"; then
  echo "a tree whose signals all go through the owner fails the check:"
  echo "$output"
  failures=$((failures + 1))
fi

# "<folder> <line>": one offending line each, in product code and in the stand-in host.
samples=(
  'app/x|g_signal_connect(window, "destroy", G_CALLBACK(gone), this);'
  'addin/x|g_signal_connect_data(action, "activate", G_CALLBACK(on), data, free_data, GConnectFlags{});'
  'platform/x|g_signal_connect_after(view, "map", G_CALLBACK(mapped), nullptr);'
  'common/x|g_signal_connect_swapped(button, "clicked", G_CALLBACK(gtk_window_destroy), window);'
  'platform/x|g_signal_handler_disconnect(window, handler);'
  'app/x|g_signal_handlers_disconnect_by_data(window, this);'
  'addin/x|g_signal_handlers_disconnect_by_func(window, G_CALLBACK(gone), this);'
  'standins/powerpoint/host|g_signal_connect(quit, "activate", G_CALLBACK(quit_requested), this);'
)
for sample in "${samples[@]}"; do
  folder="${sample%%|*}"
  line="${sample#*|}"
  fresh_tree
  printf 'void f() {\n    %s\n}\n' "$line" >"$work/tree/$folder/Offending.cpp"
  if output="$(bash "$check" "$work/tree" 2>&1)"; then
    echo "not refused in $folder: $line"
    failures=$((failures + 1))
  elif ! grep -q "^$folder/Offending.cpp:2:" <<<"$output" ||
    ! grep -q "signal handlers are connected and disconnected by the owner types" <<<"$output"; then
    echo "refused without naming the line and the rule in $folder: $line"
    echo "$output"
    failures=$((failures + 1))
  fi
done

[ "$failures" = 0 ] && echo "the signal rule refuses each sample"
exit $((failures > 0))

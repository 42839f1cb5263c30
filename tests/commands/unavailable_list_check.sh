#!/usr/bin/env bash
# The list of commands not built yet and the handlers the families define must not overlap, and
# together they must cover every command key: a family handler that is still listed would lose to
# the shared "not available" handler whenever nothing else pulls its object file into the link.
#   unavailable_list_check.sh <command_list.inc> <unavailable_commands.inc> <family archives...>
set -euo pipefail
manifest="$1"; unavailable="$2"; shift 2
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
sed -nE 's/^QEL_COMMAND\([0-9]+, ([A-Z0-9_]+),.*/\1/p' "$manifest" | sort -u > "$tmp/all"
sed -nE 's/^QEL_UNAVAILABLE\(([A-Z0-9_]+),.*/\1/p' "$unavailable" | sort -u > "$tmp/listed"
for archive in "$@"; do
  nm -C --defined-only "$archive" 2>/dev/null | sed -nE 's/^[0-9a-f]+ T QEL::([A-Z0-9_]+)\(.*/\1/p'
done | sort -u | comm -12 - "$tmp/all" > "$tmp/defined"
status=0
both="$(comm -12 "$tmp/defined" "$tmp/listed")"
if [ -n "$both" ]; then echo "defined by a family and still listed as not available:"; echo "$both"; status=1; fi
neither="$(sort -u "$tmp/defined" "$tmp/listed" | comm -13 - "$tmp/all")"
if [ -n "$neither" ]; then echo "neither defined nor listed:"; echo "$neither"; status=1; fi
echo "$(wc -l < "$tmp/defined") keys defined by families, $(wc -l < "$tmp/listed") not available yet"
exit "$status"

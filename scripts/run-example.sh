#!/usr/bin/env bash
# Builds the player, assembles the bundled example game and runs it in a temporary folder
# (the player beside its "media/bytecode.byc", its write folder inside the same folder).
# Without QEL_SHOW=1 it runs under Xvfb, so nothing appears; with a display, QEL_SHOW=1 shows the
# window on it:  QEL_SHOW=1 bash scripts/run-example.sh
# QEL_EXAMPLE picks another program text, e.g. QEL_EXAMPLE=examples/colour_show.qasm.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh
qel_build release
example="${QEL_EXAMPLE:-examples/colour_show.qasm}"
run="$(mktemp -d /tmp/qel-example-XXXXXX)"
trap 'rm -rf "$run"' EXIT
mkdir -p "$run/media" "$run/data"
cp build/release/app/qelplayer "$run/"
build/release/tools/bcasm/bcasm "$example" -o "$run/media/bytecode.byc"
echo "Running $example in the player"
if [ "${QEL_SHOW:-0}" = "1" ] && [ -n "${DISPLAY:-}" ]; then
  XDG_DATA_HOME="$run/data" "$run/qelplayer"
else
  XDG_DATA_HOME="$run/data" xvfb-run -a -s "-screen 0 1280x1024x24" "$run/qelplayer"
fi
echo "The example ended with status 0"

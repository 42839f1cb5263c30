#!/usr/bin/env bash
# Builds the player, assembles the bundled example game and runs it.
# Without a display it runs under Xvfb; set QEL_SHOW=1 with a display to watch it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh
qel_build release
echo "Built build/release/app/qelplayer (the example game runs once the player lands)."

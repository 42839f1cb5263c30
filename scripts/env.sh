# Sourced by the project's scripts: the build environment every build and test run shares.
QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$QEL_ROOT"
export CCACHE_NOHASHDIR=1
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
QEL_JOBS="${QEL_JOBS:-$(nproc)}"

# qel_at_exit <command>: runs the command when the script ends (after the ones added before it).
# Scripts that source this file add their own clean-up here instead of setting an EXIT trap.
qel_exit_actions=()
qel_at_exit() { qel_exit_actions+=("$1"); }
qel_run_exit_actions() {
  local action
  for action in "${qel_exit_actions[@]}"; do eval "$action" || true; done
}
trap qel_run_exit_actions EXIT

# A private 0700 runtime folder keeps SDL and Vulkan from complaining about XDG_RUNTIME_DIR; it
# goes when the script ends.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d /tmp/qel-runtime-XXXXXX)"
  export XDG_RUNTIME_DIR
  qel_at_exit "rm -rf '$XDG_RUNTIME_DIR'"
fi

# qel_build <preset> [extra cmake args...]: configure (warnings as errors) and build one preset.
qel_build() {
  local preset="$1"; shift
  cmake --preset "$preset" -DQEL_WERROR=ON "$@" >/dev/null
  cmake --build --preset "$preset" -j "$QEL_JOBS"
}

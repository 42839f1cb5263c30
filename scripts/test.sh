#!/usr/bin/env bash
# Builds the player and runs the whole test suite: the release build, the README's first command on
# a bare Debian 12 root, then the sanitizer build. Starts what the tests need (one Xvfb for render
# tests) and stops it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/env.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(release asan)

# QEL_SMALL_DISK=1 (the CI run sets it: its machines have little disk to spare): each build folder
# is removed once its tests have passed, so the run never holds more than one build at a time.
done_with() { if [ "${QEL_SMALL_DISK:-0}" = 1 ]; then rm -rf "build/$1"; fi; }

start=$(date +%s)
for preset in "${presets[@]}"; do
  echo "== build $preset"
  qel_build "$preset"
  echo "== test $preset"
  # xvfb-run gives the render and end-to-end tests one private X server for the whole run. Without
  # -noreset the server resets whenever its last client leaves, and a test that connects during the
  # reset finds no display: with tests starting and ending in parallel that happens now and then.
  # Under the sanitizers a test that passed can still abort at exit when LeakSanitizer's tracer
  # crashes while the GL driver's threads wind down; such a test gets one more run. A test that
  # fails twice fails the run.
  repeat=()
  [ "$preset" = asan ] && repeat=(--repeat until-pass:2)
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" \
    ctest --preset "$preset" -j "$QEL_JOBS" --timeout 300 "${repeat[@]}"
  done_with "$preset"
  # With the default presets, the README's first command then runs on a bare Debian 12 root: a
  # package missing from the player's list fails there, where this machine's own would hide it.
  if [ "$preset" = release ] && [ $# -eq 0 ]; then
    echo "== first command on a bare Debian 12 root"
    bash scripts/check-fresh-machine.sh
  fi
done
# With the default presets, the threaded families' suites also run under ThreadSanitizer: only
# their test programs are built in the tsan preset.
tsan_targets=(test_net test_media test_physics2d_engine test_foundation)
# The script network: its records (a test thread in the network thread's place), the protocol and
# the commands; the music streaming and decode threads; the background zip extraction; the chunk
# workers that move and fill large particle rings.
tsan_tests='^(NetworkClients|NetworkVariables|NetworkWire|NetworkProtocol|HostProtocol|NetworkJoin|NetworkCommands|MusicOggThreads|MusicFiles|Video|Camera|ZipAsync|ParallelChunks)\.'
if [ $# -eq 0 ]; then
  echo "== tsan"
  cmake --preset tsan -DQEL_WERROR=ON >/dev/null
  cmake --build --preset tsan -j "$QEL_JOBS" --target "${tsan_targets[@]}"
  ctest --preset tsan -j "$QEL_JOBS" --timeout 300 -R "$tsan_tests"
  # The 2D physics engine's whole program: its islands are solved on worker threads.
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" build/tsan/tests/test_physics2d_engine
  done_with tsan
fi
# With the default presets, the fuzz targets also get a short smoke run (clang, libFuzzer).
if [ $# -eq 0 ]; then
  echo "== fuzz smoke"
  bash scripts/fuzz-smoke.sh "${QEL_FUZZ_SECONDS:-10}"
  done_with fuzz
fi
echo "== all tests passed in $(( $(date +%s) - start )) s"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (warnings as errors) and runs each for a short smoke period.
#   scripts/fuzz-smoke.sh [seconds per target, default 20]
set -euo pipefail
source "$(dirname "$0")/env.sh"
seconds="${1:-20}"
build="$QEL_ROOT/build/fuzz"
cmake -S "$QEL_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DQEL_BUILD_FUZZ=ON -DQEL_BUILD_TESTS=OFF -DQEL_WERROR=ON \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
# One target a line.
targets=(
  fuzz_bytecode_loader
  fuzz_json_reader
  fuzz_sound_files
  fuzz_advert_reply
  fuzz_zip_extract
  fuzz_png_decode
  fuzz_network_wire
  fuzz_shader_conversion
  fuzz_ide_commands
  fuzz_watch_assign
  fuzz_spine_skeleton
  fuzz_shape_file
  fuzz_spriter_skeleton
  fuzz_image_files
  fuzz_font_files
  fuzz_model_files
  fuzz_mesh_memblock
  fuzz_command_sequences
  fuzz_rendered_command_sequences
)
# Targets that draw: each runs under an X server of its own (Xvfb, with Mesa's OpenGL).
display_targets=" fuzz_rendered_command_sequences "
cmake --build "$build" --target "${targets[@]}" -j "$QEL_JOBS"

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  # Seed inputs kept in the tree (read only; new finds go to the build's corpus).
  seeds=()
  if [ -d "$QEL_ROOT/fuzz/seeds/$target" ]; then seeds=("$QEL_ROOT/fuzz/seeds/$target"); fi
  echo "== $target: ${seconds}s"
  # Each target gets a temporary folder of its own, which it must leave empty.
  scratch="$build/tmp/$target"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  runner=()
  if [[ "$display_targets" == *" $target "* ]]; then
    runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset")
  fi
  # Crash reproducers go to the build folder, never the source tree. TMPDIR is the target's alone
  # (xvfb-run keeps its own folder in the caller's).
  if ! "${runner[@]}" env TMPDIR="$scratch" ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 "$build/fuzz/$target" \
       -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$build/$target-" -print_final_stats=1 \
       "$corpus" "${seeds[@]}" 2>"$build/$target.log"; then
    echo "$target failed; see $build/$target.log"
    tail -40 "$build/$target.log"
    status=1
  elif [ -n "$(ls -A "$scratch")" ]; then
    echo "$target left files in its temporary folder: $(ls -A "$scratch" | head -5 | tr '\n' ' ')"
    status=1
  else
    grep -E 'stat::number_of_executed_runs|cov:' "$build/$target.log" | tail -2
  fi
done
exit "$status"

#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs.
#   scripts/install-deps.sh           the player's packages and the tests' and benchmarks' peers
#   scripts/install-deps.sh --player  only what building and running the player and the examples need
# Idempotent: packages already present are skipped, so a second run takes seconds.
set -euo pipefail

# Building the player, the assembler and the examples, and running them (under Xvfb without a
# display).
player_packages=(
  build-essential cmake ninja-build ccache pkg-config python3
  libsdl2-dev libgl-dev libvulkan-dev mesa-vulkan-drivers libgl1-mesa-dri
  # glslang's CMake package fails to load without its programs (glslangValidator, spirv-remap).
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev
  libbullet-dev libbullet-extras-dev libassimp-dev libzxing-dev libminizip-dev zlib1g-dev
  libpng-dev libjpeg-dev libgif-dev libfreetype-dev libfontconfig-dev
  libogg-dev libvorbis-dev libcurl4-openssl-dev libffi-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavdevice-dev
  xvfb xauth x11-utils
  # Opened by soname on first use, so no link pulls them in: the player needs them at run time.
  libavcodec59 libavformat59 libavdevice59 libavutil57 libswscale6 libswresample4
  libcurl4 libassimp5
)

# The test suite, its reference tools and peers, the sanitizer and fuzz builds, and the benchmarks.
test_packages=(
  clang clang-format spirv-cross fonts-dejavu-core
  libbox2d-dev libqrencode-dev qrencode zbar-tools imagemagick lua5.4
  vulkan-tools mesa-utils libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
  vulkan-validationlayers unzip xdotool iproute2 unicode-data
  libglm-dev
  sox vorbis-tools python3-numpy
  libxtst-dev
  curl openssl
  zip xclip
  pngcheck libjpeg-turbo-progs python3-pil
  python3-scipy libcal3d12-dev
  assimp-utils assimp-testmodels
  python3-pyassimp
  libirrlicht-dev
  # scripts/check-fresh-machine.sh: a bare Debian 12 root for the first command.
  mmdebstrap
)

packages=("${player_packages[@]}")
case "${1:-}" in
  --player) ;;
  "") packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--player]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${#missing[@]} packages"
$SUDO apt-get update -qq
# The downloaded archives (over a gigabyte for the test packages) are not kept once installed.
$SUDO apt-get install -y -qq --no-install-recommends -o APT::Keep-Downloaded-Packages=false \
  "${missing[@]}" >/dev/null
echo "install-deps: done"

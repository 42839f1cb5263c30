#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, tests and benchmarks with.
# Idempotent: packages already present are skipped, so a second run takes seconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format clang
  libsdl2-dev libgl-dev libegl-dev libvulkan-dev mesa-vulkan-drivers libgl1-mesa-dri
  xvfb xauth glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev spirv-cross
  libbullet-dev libbullet-extras-dev libassimp-dev libzxing-dev libminizip-dev zlib1g-dev
  libpng-dev libjpeg-dev libgif-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libogg-dev libvorbis-dev libcurl4-openssl-dev
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libffi-dev
  libbox2d-dev libqrencode-dev qrencode zbar-tools imagemagick lua5.4
  vulkan-tools mesa-utils libgtest-dev libgmock-dev libbenchmark-dev ffmpeg
  vulkan-validationlayers unzip x11-utils xdotool iproute2 python3 unicode-data
  libglm-dev
  sox vorbis-tools python3-numpy
  libxtst-dev
  curl openssl
  zip xclip
  pngcheck libjpeg-turbo-progs python3-pil
  python3-scipy libcal3d12-dev
  assimp-utils assimp-testmodels
  libavdevice-dev
  python3-pyassimp
  libirrlicht-dev
)

missing=()
for p in "${packages[@]}"; do
  case "$p" in *-) continue ;; esac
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
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"

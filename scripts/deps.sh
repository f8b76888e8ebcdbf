#!/usr/bin/env bash
# Installs the Debian packages the build, the client and the tests need; skips what is present.
# "deps.sh windows" adds what the Windows cross build and its tests under Wine need.
set -euo pipefail

PKGS=(
  build-essential cmake pkg-config git python3
  libglfw3-dev libglew-dev libgl-dev libgl1-mesa-dri libglx-mesa0
  libopenal-dev libopenal1 libenet-dev libdeflate-dev libcglm-dev
  libstb-dev liblodepng-dev nlohmann-json3-dev doctest-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils clang libclang-rt-14-dev llvm
  fonts-pc
  libcurl4-openssl-dev libcpp-httplib-dev libsndfile1-dev sox libsox-fmt-all
  desktop-file-utils appstream xdg-utils groff-base debootstrap
)

if [ "${1:-}" = windows ]; then
    PKGS+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev zip unzip)
fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache
  juce-modules-source-data
  libboost-dev libboost-serialization-dev libboost-filesystem-dev libboost-system-dev
  libzip-dev
  libresample1-dev librapidxml-dev
  libasound2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libfreetype-dev libfontconfig-dev
  libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  fonts-dejavu-core  # the product's two fonts, copied and drawn with by tools/kelto-look
  libsndfile1-dev sox libsmf-dev  # tests only: read back what the product writes
  unzip zip  # tests only: bank bundles checked and made by the standard tools
  libxtst-dev  # tests only: clicks in the editor's window through the X server
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

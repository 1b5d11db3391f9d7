#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Does nothing when all of them are present; runs `apt-get update` at most once.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  juce-modules-source
  libfluidsynth-dev timgm6mb-soundfont fluidsynth
  libasound2-dev libjack-jackd2-dev jackd2
  libflac-dev libvorbis-dev libogg-dev
  libfreetype-dev libfontconfig1-dev libcurl4-gnutls-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  liblo-tools sox ccache iproute2
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

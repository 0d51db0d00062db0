#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libboost-dev libboost-system-dev
  libutfcpp-dev libsndfile1-dev libsoxr-dev libmp3lame-dev libavcodec-dev libavformat-dev libavutil-dev
  libhtsengine-dev htsengine
  festival festival-ca festvox-us-slt-hts festvox-ca-ona-hts festival-dev libestools-dev
  libgtest-dev googletest ffmpeg
  clang-14 libclang-rt-14-dev
  haproxy systemd lintian
  nlohmann-json3-dev libexpat1-dev chromium chromium-driver python3-selenium
  speech-dispatcher python3-speechd pulseaudio pulseaudio-utils
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

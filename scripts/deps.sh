#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages (only
# when one is missing, after an apt-get update) and the pinned npm packages.
# Safe to run again and again; quick when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git ccache
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libbrotli-dev nlohmann-json3-dev
  libcurl4-openssl-dev libfido2-dev libssl-dev libsodium-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth x11-utils libx11-dev libxtst-dev imagemagick librsvg2-bin zbar-tools
  fonts-dejavu-core fonts-noto-color-emoji fonts-droid-fallback
  hunspell-en-us  # the spell-checking window test: a dictionary WebKit finds through enchant
  chromium-headless-shell
  python3 python3-cryptography python3-mnemonic python3-qrcode python3-gi dbus-daemon
  openssl curl
  desktop-file-utils appstream man-db libgtk-3-bin dpkg-dev lintian
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  echo "deps: installing ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm packages, pinned by package-lock.json; reinstalled only when the lock changed.
stamp=node_modules/.vesk-lock-stamp
if [[ ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi

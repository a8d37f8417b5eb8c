#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the application need.
# Only missing packages are installed, so running it again is cheap and safe.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libcurl4-openssl-dev
  libssl-dev zlib1g-dev uuid-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The icon's PNG sizes are rendered from its drawing; the package is made by CPack
  # with dpkg's tools; the install test validates the desktop entry and metainfo.
  librsvg2-bin dpkg-dev desktop-file-utils appstream
  git xvfb xauth x11-utils fonts-dejavu-core chromium jq
  nodejs npm
  # What the agent sandbox runtime needs on Linux.
  bubblewrap socat ripgrep
  # The agent tests watch which addresses the real agent connects to.
  strace
  # The long-history benchmark writes its events straight into a project's store.
  sqlite3
  # The window benchmark writes the web view's saved state through WebKit's bindings
  # and presses keys through the X server's test extension.
  python3-gi gir1.2-webkit2-4.1 libxtst6
)

missing=()
for p in "${packages[@]}"; do
  # Node.js and npm may come from outside Debian; a working command is enough.
  case "$p" in
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

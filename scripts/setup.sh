#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12, and nothing when all is there.
# Usage: scripts/setup.sh [--with-package | --with-tests]
#   --with-package adds what building the Debian package needs, --with-tests that and the test tools.
set -euo pipefail
cd "$(dirname "$0")/.."

# git: the package version is counted from the history.
packages=(g++ cmake ninja-build pkg-config git libboost1.81-dev libssl-dev libicu-dev libdeflate-dev
          libbrotli-dev tzdata)
if [[ "${1:-}" == "--with-package" || "${1:-}" == "--with-tests" ]]; then
  packages+=(dpkg-dev file)  # dpkg-shlibdeps finds the package's dependencies; CPack uses file
fi
if [[ "${1:-}" == "--with-tests" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-16 clang-tidy-16
             clang-format-16 iproute2 util-linux
             chromium fonts-dejavu-core fonts-noto-color-emoji ca-certificates wrk nginx-light openssl procps
             lintian systemd systemd-container curl brotli python3)
  # Node.js may come from elsewhere than Debian; any node and npm on PATH will do.
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [[ "$(id -u)" == 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Also when node_modules predates a package added since: each one named in package.json must be there.
if [[ "${1:-}" == "--with-tests" && -f package-lock.json ]] &&
   ! node -e 'const p = require("./package.json");
              for (const d of Object.keys({...p.dependencies, ...p.devDependencies}))
                require("fs").statSync("node_modules/" + d + "/package.json");' 2>/dev/null; then
  # No install scripts: the HTTP Observatory's would download two lists, which its test supplies.
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
fi

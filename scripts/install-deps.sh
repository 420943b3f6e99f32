#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when missing.
set -euo pipefail
# clang builds the fuzz targets; libFuzzer and clang's sanitizer runtimes come
# with libclang-rt-dev, which clang only recommends. python3-pil decodes
# texkit's blocks independently in its tests.
packages=(g++ clang libclang-rt-dev cmake ninja-build pkg-config python3
          zlib1g-dev libzstd-dev libcrypto++-dev libstb-dev libpng-dev
          libgtest-dev libgmock-dev libbenchmark-dev python3-pil)
# locales holds the sources from which a test makes a locale with a decimal
# comma (localedef into a folder of its own; the system's locales stay as
# they are).
packages+=(locales)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
fi

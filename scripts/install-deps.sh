#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Usage: scripts/install-deps.sh [--build]   (--build: only what building vesk needs)
set -euo pipefail
build_only=0
[ "${1:-}" = "--build" ] && build_only=1
need=()
have() { dpkg -s "$1" >/dev/null 2>&1; }
for pkg in cmake ninja-build g++ libgtest-dev zlib1g-dev python3; do
  have "$pkg" || need+=("$pkg")
done
# Packages some tests need (renderers, downstream readers); tests skip cleanly without them.
if [ "$build_only" -eq 0 ] && [ -f scripts/ci-extra-packages.txt ]; then
  for pkg in $(grep -v '^#' scripts/ci-extra-packages.txt); do have "$pkg" || need+=("$pkg"); done
fi
if [ -n "${VESK_EXTRA_PACKAGES:-}" ]; then
  for pkg in $VESK_EXTRA_PACKAGES; do have "$pkg" || need+=("$pkg"); done
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
  else
    echo "missing packages: ${need[*]} (install them with apt-get)" >&2
    exit 1
  fi
fi

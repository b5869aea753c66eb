#!/usr/bin/env bash
# Builds everything and runs every test, the end-to-end tests under Xvfb included; arguments go
# to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
# Under the open-file limit a desktop session gives, not a build machine's.
ulimit -n 1024
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300

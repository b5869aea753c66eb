#!/usr/bin/env bash
# Builds everything and runs every test, the end-to-end tests under Xvfb included; arguments go
# to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh "$@"
# Under the soft limit of open files a desktop session gives (its hard limit stays as it is).
ulimit -Sn 1024
ctest --test-dir build --output-on-failure --parallel "$(nproc)" --timeout 300

#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/; arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja "$@"
cmake --build build

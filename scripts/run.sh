#!/usr/bin/env bash
# Builds the program and starts it in DIR, or without DIR in a fresh demo folder of sample files.
#
#     bash scripts/run.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -gt 1 ]; then
  echo "usage: bash scripts/run.sh [DIR]" >&2
  exit 2
fi
if [ $# -eq 1 ]; then
  if [ ! -d "$1" ]; then
    echo "run.sh: $1 is not a folder" >&2
    exit 2
  fi
  folder=$(realpath -- "$1")
fi

bash scripts/build.sh
program=$PWD/build/app/zembrin

if [ $# -eq 0 ]; then
  base=${XDG_RUNTIME_DIR:-/tmp}
  [ -d "$base" ] && [ -w "$base" ] || base=/tmp
  folder=$(mktemp -d "$base/zembrin-demo.XXXXXX")
  python3 scripts/demo_folder.py "$folder"
  echo "Demo folder with sample files: $folder"
fi

cd "$folder"
exec "$program"

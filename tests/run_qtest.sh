#!/usr/bin/env bash
# Runs a Qt Test program with its arguments and passes its output and exit status on, but for a
# run that passed with a test function skipped (QSKIP): that one exits with 77, which ctest is
# told means a skip (SKIP_RETURN_CODE), so that a skip does not read as a pass.
set -uo pipefail
output=$(mktemp) || exit 1
trap 'rm -f "$output"' EXIT
"$@" 2>&1 | tee "$output"
status=$?
if [ "$status" -eq 0 ] && grep -Eq '^Totals: .*, [1-9][0-9]* skipped' "$output"; then
  exit 77
fi
exit "$status"

"""Runs the end-to-end tests of the modules named, as `python3 -m unittest -v MODULE...` does, and
exits with SKIPPED when every test passed but some were skipped, so that ctest shows a skip
(SKIP_RETURN_CODE) instead of a pass."""

import sys
import unittest

# The exit status ctest is told means a skip; automake's, which ctest users know.
SKIPPED = 77


def main():
    result = unittest.main(module=None, argv=[sys.argv[0], "-v", *sys.argv[1:]], exit=False).result
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())

"""python -m tools.stubs [--check]: see tools/stubs/README.md."""

import sys

from .generate import main

sys.exit(main())

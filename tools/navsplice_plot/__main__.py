"""python3 -m navsplice_plot: the same as the navsplice-plot command."""

import sys

from .cli import main

sys.exit(main())

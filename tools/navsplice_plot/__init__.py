"""navsplice_plot: a picture of one navsplice merge, and readers of the
program's files for scripts of your own.

Readers (numpy arrays in small dataclasses, no matplotlib needed):
``read_merged`` ("navsplice.coo"), ``read_differences`` ("navsplice.dif"),
``read_oxts`` (an OXTS track file) and their ``parse_*`` forms on text.
What the figure shows: ``find_gaps`` and ``draping_corrections``; in metres,
``navsplice_plot.metres`` (with the navsplice module's ``local_offsets``).
The figure itself lives in ``navsplice_plot.figure`` (``build_figure``),
which imports matplotlib.
"""

from .merge import Corrections, Gap, draping_corrections, find_gaps, fold_heading
from .readers import (CHANNELS, DifferenceSeries, MergedTrack, OxtsTrack, ReadError,
                      parse_differences, parse_merged, parse_oxts, read_differences,
                      read_merged, read_oxts)

__all__ = [
    "CHANNELS", "Corrections", "DifferenceSeries", "Gap", "MergedTrack", "OxtsTrack",
    "ReadError", "draping_corrections", "find_gaps", "fold_heading", "parse_differences",
    "parse_merged", "parse_oxts", "read_differences", "read_merged", "read_oxts",
]

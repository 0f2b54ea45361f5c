"""Shared by the plotting tool's tests: the import path of the tool's package
and hand-made lines of the program's two output files."""

import os
import sys

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TOOLS_DIR = os.path.join(SOURCE_DIR, "tools")
EXAMPLES_DIR = os.path.join(SOURCE_DIR, "examples")
TOOL_SCRIPT = os.path.join(TOOLS_DIR, "navsplice-plot")
if TOOLS_DIR not in sys.path:
    sys.path.insert(0, TOOLS_DIR)

_WIDTHS = (10, 12, 13, 9, 8, 8, 9)


def row(*fields, flag=None):
    """One output line from its field texts: a blank, then each text in its
    field's width (time, lat, lon, height, att1, att2, heading): numbers
    right-justified, NaN and Inf left-justified; then the flag in three
    columns when given. No line end."""
    assert len(fields) == len(_WIDTHS)
    text = " " + "".join(field.ljust(width) if field.lstrip("-") in ("NaN", "Inf")
                         else field.rjust(width) for field, width in zip(fields, _WIDTHS))
    if flag is not None:
        text += str(flag).rjust(3)
    return text


def crlf(*lines):
    """The lines joined as a file's text, each ended by CR LF."""
    return "".join(line + "\r\n" for line in lines)

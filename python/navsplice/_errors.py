"""The exceptions of navsplice. They pickle with their fields, so that they
cross process boundaries (a pool of processes, Dask workers) intact."""

from __future__ import annotations


class Error(Exception):
    """Every failure of the merge or of its readers."""


class SpliceStop(Error):
    """One of the merge's own checks ended it.

    ``text`` is the program's stop text, e.g. "*** too few egi pts".
    ``inversion_time`` is the OXTS time in hours where the time ran
    backwards (stop text " *** time inversion"), otherwise None.
    """

    def __init__(self, text: str, inversion_time: float | None = None):
        super().__init__(text)
        self.text = text
        self.inversion_time = inversion_time

    def __reduce__(self):
        return (type(self), (self.text, self.inversion_time))

    def __str__(self) -> str:
        if self.inversion_time is not None:
            return f"{self.text.strip()} at {self.inversion_time!r} h"
        return self.text.strip()


class TrackFileError(Error):
    """A track file that could not be read.

    ``lines`` are the lines of the program's diagnostic (it names the unit:
    10 for an OXTS file, 11 for an EGI file); ``status`` is the exit status
    the program gives it (4 warning, 8 error, 12 serious).
    """

    def __init__(self, lines, status: int):
        self.lines = list(lines)
        self.status = int(status)
        super().__init__("\n".join(self.lines))

    def __reduce__(self):
        return (type(self), (self.lines, self.status))

"""The exceptions of navsplice. They pickle with their fields, so that they
cross process boundaries (a pool of processes, Dask workers) intact."""

from __future__ import annotations


class Error(Exception):
    """Every failure of the merge or of its readers."""


class SpliceStop(Error):
    """One of the merge's own checks ended it.

    ``text`` is the program's stop text, e.g. "*** too few egi pts".
    ``inversion_time`` is the OXTS time in hours where the time ran
    backwards (stop text " *** time inversion"), otherwise None. ``hint``,
    where there is one, says in this package's terms what to change (after
    a limit of records: "max_records=1000 is the limit (raise it, or give 0
    for none)"); it is shown as a note under the text.
    """

    def __init__(self, text: str, inversion_time: float | None = None,
                 hint: str | None = None):
        super().__init__(text)
        self.text = text
        self.inversion_time = inversion_time
        self.hint = hint
        if hint:
            self.add_note(hint)

    def __reduce__(self):
        return (type(self), (self.text, self.inversion_time, self.hint))

    def __str__(self) -> str:
        if self.inversion_time is not None:
            return f"{self.text.strip()} at {self.inversion_time!r} h"
        return self.text.strip()


class TrackFileError(Error):
    """A track file that could not be read.

    ``lines`` are the lines of the program's diagnostic (it names the unit:
    10 for an OXTS file, 11 for an EGI file); ``status`` is the exit status
    the program gives it (4 warning, 8 error, 12 serious). ``path`` is the
    file and ``line`` its line (from 1) where the reading knows it, else
    None; with a path, a note under the diagnostic says both and what is
    wrong in plain words ("oxts.txt:4: text where a number is expected").
    """

    def __init__(self, lines, status: int, path: str | None = None, line: int | None = None,
                 reason: str | None = None):
        self.lines = list(lines)
        self.status = int(status)
        self.path = path
        self.line = line or None
        self.reason = reason
        super().__init__("\n".join(self.lines))
        if path is not None:
            where = path if self.line is None else f"{path}:{self.line}"
            self.add_note(f"{where}: {reason or 'cannot be read'}")

    def __reduce__(self):
        return (type(self), (self.lines, self.status, self.path, self.line, self.reason))


class TrackProblemError(Error):
    """A track that fails the strict reading (or the strict checks of a
    track in memory), as the program's command-line form refuses it with
    exit status 3 (``status``).

    ``path`` is the file ("OXTS" or "EGI" for a track in memory), ``line``
    its line (from 1; the record's number in memory), None for the file as
    a whole, and ``reason`` what is wrong, with a hint where one helps. The
    text is "FILE:LINE: reason", e.g. "oxts.txt:51: the height is NaN".
    """

    status = 3

    def __init__(self, path: str, line: int | None, reason: str):
        self.path = path
        self.line = line or None
        self.reason = reason
        where = path if self.line is None else f"{path}:{self.line}"
        super().__init__(f"{where}: {reason}")

    def __reduce__(self):
        return (type(self), (self.path, self.line, self.reason))

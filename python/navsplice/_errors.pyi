from typing import Iterable

class Error(Exception): ...

class SpliceStop(Error):
    text: str
    inversion_time: float | None
    hint: str | None
    def __init__(self, text: str, inversion_time: float | None = ...,
                 hint: str | None = ...) -> None: ...

class TrackFileError(Error):
    lines: list[str]
    status: int
    path: str | None
    line: int | None
    reason: str | None
    def __init__(self, lines: Iterable[str], status: int, path: str | None = ...,
                 line: int | None = ..., reason: str | None = ...) -> None: ...

class TrackProblemError(Error):
    status: int
    path: str
    line: int | None
    reason: str
    def __init__(self, path: str, line: int | None, reason: str) -> None: ...

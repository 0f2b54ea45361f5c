import datetime
from os import PathLike
from typing import Any, Iterable, Literal, Mapping

import numpy as np
import numpy.typing as npt

from ._errors import (Error as Error, SpliceStop as SpliceStop, TrackFileError as TrackFileError,
                      TrackProblemError as TrackProblemError)

OXTS_COLUMNS: tuple[str, ...]
EGI_COLUMNS: tuple[str, ...]
OUTPUT_FORMATS: tuple[str, ...]

class Table(np.ndarray):
    def to_dataframe(self) -> Any: ...  # pandas.DataFrame

class SpacingReport:
    count: int
    first_time: float  # hours
    last_time: float  # hours
    average_spacing: float  # seconds
    largest_spacing: float  # seconds
    time_at_largest: float  # hours
    def to_dataframe(self) -> Any: ...

class Summary:
    egi_records_written: int
    draped_samples: int
    gap_percentage: float
    def to_dataframe(self) -> Any: ...

class SpliceResult:
    merged: Table
    raw_differences: Table
    smoothed_differences: Table
    gaps: Table
    summary: Summary
    oxts_report: SpacingReport
    egi_report: SpacingReport
    def write(self, folder: str | PathLike[str], formats: str | Iterable[str] = ...,
              name: str = ..., date: datetime.date | str | None = ...) -> list[str]: ...

TimeFormat = Literal["hours", "seconds-of-day", "gps-week-seconds", "unix", "iso8601"]
TIME_FORMATS: tuple[str, ...]

def read_track(path: str | bytes | PathLike[str] | PathLike[bytes],
               kind: Literal["oxts", "egi"], *,
               columns: str | Mapping[str, str | int | None] | None = ...,
               time_format: TimeFormat = ..., gps_week: int | None = ...,
               day: datetime.date | str | None = ...,
               strict: bool = ...) -> npt.NDArray[np.float64]: ...
DESIGNED_MAX_RECORDS: int
def splice(oxts: npt.ArrayLike, egi: npt.ArrayLike, *, gap_threshold: float,
           time_constant: float, height_column: Literal[4, 8] = ...,
           strict: bool = ..., max_records: int = ...) -> SpliceResult: ...
def local_offsets(egi_positions: npt.ArrayLike,
                  differences: npt.ArrayLike) -> npt.NDArray[np.float64]: ...

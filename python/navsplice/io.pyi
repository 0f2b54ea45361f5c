import datetime
from os import PathLike
from typing import Literal

import numpy as np
import numpy.typing as npt

class ReceiverTrack:
    track: npt.NDArray[np.float64]
    date: datetime.date | None
    read: dict[str, int]
    skipped: dict[str, int]
    problems: list[tuple[int, str]]
    missing_channels: tuple[str, ...]
    notes: list[str]
    def as_egi(self, height_b: float | npt.ArrayLike | None = ...) -> npt.NDArray[np.float64]: ...

def read_nmea(path: str | PathLike[str], *,
              height: Literal["msl", "ellipsoid"] = ...) -> ReceiverTrack: ...
def read_gpx(path: str | PathLike[str]) -> ReceiverTrack: ...

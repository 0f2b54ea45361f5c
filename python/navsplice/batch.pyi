from os import PathLike
from typing import Any, Iterable, Sequence

class PairSummary:
    oxts: str
    egi: str
    output: str
    status: str
    egi_records_written: int | None
    draped_samples: int | None
    gap_count: int | None
    gap_seconds: float | None
    gap_percentage: float | None
    written: list[str]
    error_type: str
    error: str
    exit_status: int | None
    @property
    def ok(self) -> bool: ...

def run_pair(task: dict[str, Any]) -> PairSummary: ...
def splice_pairs(pairs: Iterable[tuple[str | PathLike[str], str | PathLike[str], str | PathLike[str]]
                                 | dict[str, Any]], *,
                 gap_threshold: float | None = ..., time_constant: float | None = ...,
                 height_column: int = ..., formats: Iterable[str] = ..., name: str = ...,
                 jobs: int | None = ..., client: Any = ...,
                 max_records: int = ..., strict: bool = ...) -> list[PairSummary]: ...
def read_manifest(path: str | PathLike[str]) -> list[dict[str, Any]]: ...
def write_summary(path: str | PathLike[str], summaries: Sequence[PairSummary]) -> None: ...
def main(argv: Sequence[str] | None = ...) -> int: ...

"""Arrays and parameters the merge cannot take, and odd tracks it must
handle: every one gives a clear Python exception or a result, never a
crash (this file also runs in the sanitizer build)."""

import math

import numpy as np
import pytest

import navsplice


def track(times, width, heading=10.0):
    """A straight track at the given times (hours)."""
    times = np.asarray(times, dtype=np.float64)
    rows = np.zeros((len(times), width))
    rows[:, 0] = times
    rows[:, 1] = 47.0 + times * 1e-3
    rows[:, 2] = -122.0
    rows[:, 3] = 100.0
    rows[:, 6] = heading
    if width == 8:
        rows[:, 7] = 90.0
    return rows


OXTS = track(16.5 + np.arange(200) / 36000.0, 7)           # 10 Hz, 20 s
EGI = track(16.5 + (np.arange(40) * 5 + 3) / 36000.0, 8)   # 2 Hz inside it
GOOD = {"gap_threshold": 0.5, "time_constant": 10.0}


def splice(oxts=OXTS, egi=EGI, **parameters):
    return navsplice.splice(oxts, egi, **{**GOOD, **parameters})


REJECTED = [  # what is passed, the exception, words of its message
    ({"oxts": OXTS[:, :6]}, ValueError, r"oxts: expected an array of shape \(N, 7\)"),
    ({"egi": EGI[:, :7]}, ValueError, r"egi: expected an array of shape \(N, 8\)"),
    ({"oxts": OXTS.ravel()}, ValueError, r"shape \(1400,\)"),
    ({"oxts": OXTS[None]}, ValueError, "shape"),
    ({"oxts": np.float64(1.0)}, ValueError, "shape"),
    ({"oxts": [[1, 2, 3], [4, 5]]}, (ValueError, TypeError), ""),
    ({"oxts": OXTS.astype(object)}, TypeError, "dtype object"),
    ({"oxts": OXTS.astype(complex)}, TypeError, "dtype complex128"),
    ({"oxts": OXTS.astype(str)}, TypeError, "dtype <U"),
    ({"oxts": OXTS.astype(bool)}, TypeError, "dtype bool"),
    ({"oxts": [[None] * 7] * 3}, TypeError, "dtype object"),
    ({"oxts": "oxts.txt"}, (TypeError, ValueError), ""),
    ({"height_column": 5}, ValueError, "height_column must be 4 or 8, not 5"),
    ({"height_column": 0}, ValueError, "4 or 8"),
    ({"height_column": 4.0}, TypeError, "height_column"),
    ({"height_column": "4"}, TypeError, "height_column"),
    ({"height_column": True}, TypeError, "height_column"),
    ({"gap_threshold": "0.5"}, TypeError, "gap_threshold must be a real number"),
    ({"gap_threshold": None}, TypeError, "gap_threshold"),
    ({"time_constant": [1.0]}, TypeError, "time_constant"),
    ({"time_constant": 10 ** 400}, ValueError, "too large"),
    ({"max_records": -1}, ValueError, "max_records must be a count from 0, not -1"),
    ({"max_records": 1.5}, TypeError, "max_records"),
    ({"max_records": True}, TypeError, "max_records"),
]


@pytest.mark.parametrize("arguments, exception, words", REJECTED)
def test_rejected_arrays_and_parameters(arguments, exception, words):
    with pytest.raises(exception, match=words):
        splice(**arguments)


STOPS = [  # oxts, egi, stop text
    (OXTS[:0], EGI, "*** too few oxts pts"),
    (OXTS[:1], EGI, "*** too few oxts pts"),
    (OXTS, EGI[:2], "*** too few egi pts"),
    (OXTS, track([10.0, 11.0, 12.0], 8), "*** too few egi pts"),  # all before the OXTS span
    (np.vstack([OXTS[:100], OXTS[:100]]), EGI, " *** time inversion"),
]


@pytest.mark.parametrize("oxts, egi, text", STOPS)
def test_stops_of_the_merge(oxts, egi, text):
    with pytest.raises(navsplice.SpliceStop) as raised:
        splice(oxts, egi)
    assert raised.value.text == text
    assert isinstance(raised.value, navsplice.Error)
    if "inversion" in text:
        assert raised.value.inversion_time == OXTS[0, 0]
        assert "time inversion at" in str(raised.value)
    else:
        assert raised.value.inversion_time is None


def test_egi_without_records_is_an_error():
    for egi in (EGI[:0], np.empty((0, 8))):
        with pytest.raises(navsplice.Error):
            splice(egi=egi)


def test_unsorted_egi_and_nan_values_give_a_result():
    shuffled = EGI[np.random.default_rng(1).permutation(len(EGI))]
    assert len(splice(egi=shuffled).merged) > 0
    with_nan = OXTS.copy()
    with_nan[50:60, 1:] = np.nan
    result = splice(oxts=with_nan)
    assert np.isnan(result.raw_differences["lat"]).any()
    nan_times = EGI.copy()
    nan_times[5:8, 0] = np.nan
    splice(egi=nan_times)


def test_strict_refuses_what_the_default_takes():
    # Each fault gives a result by default and the first fault's record with
    # strict=True; a sound pair passes both ways with the same bits.
    with_nan = OXTS.copy()
    with_nan[50, 3] = np.nan
    late_oxts, late_egi = OXTS.copy(), EGI.copy()
    late_oxts[:, 0] += 100.0  # hours of 100 or more: seconds given as hours?
    late_egi[:, 0] += 100.0
    backwards = EGI.copy()
    backwards[[10, 11]] = backwards[[11, 10]]
    cases = [({"oxts": with_nan}, "OXTS:51"), ({"oxts": late_oxts, "egi": late_egi}, "OXTS:1"),
             ({"egi": backwards}, "EGI:12")]
    for tracks, words in cases:
        splice(**tracks)
        with pytest.raises(navsplice.Error, match=words):
            splice(strict=True, **tracks)
    sound = splice()
    strict = splice(strict=True)
    assert sound.merged.tobytes() == strict.merged.tobytes()


def test_huge_and_special_parameters_give_a_result():
    for gap in (0.0, -1.0, 1e308, math.inf, -math.inf, math.nan):
        for constant in (0.0, -5.0, 1e-300, 1e308, math.inf, math.nan):
            result = splice(gap_threshold=gap, time_constant=constant)
            assert len(result.raw_differences) == 39
    assert len(splice(gap_threshold=1e308).gaps) == 0
    assert len(splice(gap_threshold=0.0).gaps) == 38


def test_integer_and_float32_records_are_converted():
    oxts_int = np.zeros((200, 7), dtype=np.int64)
    oxts_int[:, 0] = np.arange(200)  # hours
    egi = track(np.arange(2, 150, 3) + 0.5, 8)
    result = splice(oxts=oxts_int, egi=egi, gap_threshold=1e9)
    assert len(result.merged) == len(result.raw_differences)
    float32 = splice(oxts=OXTS.astype(np.float32))
    assert len(float32.merged) > 0


def test_more_records_than_the_capacity_is_a_stop():
    times = 10.0 + np.arange(250001) / 360000.0
    with pytest.raises(navsplice.SpliceStop, match="too many pts in oxts file"):
        splice(oxts=track(times, 7))
    # No limit (0), or another one, as the program's --max-records gives it.
    egi = track(10.0 + (np.arange(40) * 5 + 3) / 36000.0, 8)
    assert len(splice(oxts=track(times, 7), egi=egi, max_records=0).raw_differences) == 39
    with pytest.raises(navsplice.SpliceStop, match="more than 199 records"):
        splice(max_records=199)
    # The stop text names no parameter of the library; the module's own
    # follows it as a note, for the designed capacity too.
    for limit, oxts, text in (
            (199, OXTS, "*** too many pts in oxts file: more than 199 records, the limit given"),
            (250000, track(times, 7), "*** too many pts in oxts file, increase maxn"),
            (10, track(10.0 + np.arange(10) / 360.0, 7),
             "*** too many egi pts: 10 matched, the limit given")):
        with pytest.raises(navsplice.SpliceStop) as stop:
            splice(oxts=oxts, egi=egi, max_records=limit)
        assert (stop.value.text, stop.value.__notes__) == (
            text, [f"max_records={limit} is the limit (raise it, or give 0 for none)"])


def test_exceptions_pickle_with_their_fields():
    import pickle

    for error in (navsplice.SpliceStop(" *** time inversion", 16.5),
                  navsplice.SpliceStop("*** too many egi pts: 4 matched, the limit given", None,
                                       "max_records=4 is the limit"),
                  navsplice.TrackFileError(["line one", "line two"], 8),
                  navsplice.TrackProblemError("oxts.txt", 4, "the height is NaN"),
                  navsplice.Error("x")):
        again = pickle.loads(pickle.dumps(error))
        assert type(again) is type(error) and str(again) == str(error)
        assert vars(again) == vars(error)

"""navsplice.local_offsets: the gap report's conversion of degrees into
metres, for any differences at any EGI positions."""

import numpy as np
import pytest

import navsplice

A = 6378137.0
F = 1 / 298.257223563
E2 = F * (2 - F)


def geocentric(lat, lon, h):
    phi, lam = np.radians(lat), np.radians(lon)
    n = A / np.sqrt(1 - E2 * np.sin(phi) ** 2)
    return np.array([(n + h) * np.cos(phi) * np.cos(lam), (n + h) * np.cos(phi) * np.sin(lam),
                     (n * (1 - E2) + h) * np.sin(phi)])


def north_east_up(origin, point):
    """The textbook rotation of the geocentric difference into the local
    frame of ``origin`` (lat, lon, h)."""
    d = geocentric(*point) - geocentric(*origin)
    phi, lam = np.radians(origin[0]), np.radians(origin[1])
    east = -np.sin(lam) * d[0] + np.cos(lam) * d[1]
    north = (-np.sin(phi) * np.cos(lam) * d[0] - np.sin(phi) * np.sin(lam) * d[1]
             + np.cos(phi) * d[2])
    up = np.cos(phi) * np.cos(lam) * d[0] + np.cos(phi) * np.sin(lam) * d[1] + np.sin(phi) * d[2]
    return north, east, up


PLACES = [  # EGI position, difference
    ((0.0, 10.0, 100.0), (1e-5, 2e-5, 0.5)),
    ((60.0, -122.3, 150.0), (-3e-5, 1e-5, -2.0)),
    ((-45.0, 30.0, 0.0), (2e-4, -3e-4, 10.0)),
    ((89.9, 45.0, 20.0), (1e-5, 1e-2, 0.25)),
    ((-10.0, 179.99999, 50.0), (0.0, -359.99998, 0.0)),  # 2e-5 degrees east, across 180
]


def test_metres_in_the_local_frame_of_the_ellipsoid():
    offsets = navsplice.local_offsets([p for p, _ in PLACES], [d for _, d in PLACES])
    assert offsets.shape == (len(PLACES), 3) and offsets.dtype == np.float64
    for (position, difference), got in zip(PLACES, offsets):
        point = tuple(p + d for p, d in zip(position, difference))
        np.testing.assert_allclose(got, north_east_up(position, point), rtol=0, atol=1e-6)
    # 1e-5 degree of longitude on the equator: a * pi / 180 * 1e-5 metres.
    east = navsplice.local_offsets([0.0, 10.0, 0.0], [0.0, 1e-5, 0.0])[0, 1]
    assert east == pytest.approx(1.1131949079327357, abs=1e-9)


def test_a_gaps_corrections_are_local_offsets_bit_for_bit(example_arrays):
    result = navsplice.splice(*example_arrays, gap_threshold=0.5, time_constant=100.0)
    egi = result.merged[result.merged["flag"] == 0]
    smoothed = result.smoothed_differences
    assert len(egi) == len(smoothed) and len(result.gaps) == 7

    def columns(table, names):
        return np.stack([table[name] for name in names], axis=1)

    positions = columns(egi, ("lat", "lon", "height"))
    differences = columns(smoothed, ("lat", "lon", "height"))
    for gap in result.gaps:
        for edge in ("start", "end"):
            (k,) = np.flatnonzero(egi["time"] == gap[edge])
            got = navsplice.local_offsets(positions[k], differences[k])[0]
            want = np.array([gap[f"{edge}_north"], gap[f"{edge}_east"], gap[f"{edge}_up"]])
            assert got.tobytes() == want.tobytes(), (gap[edge], edge)


def test_nan_and_latitudes_beyond_the_pole_give_nan():
    offsets = navsplice.local_offsets([[np.nan, 0, 0], [91.0, 0, 0], [45.0, 0, 0]],
                                      [[0, 0, 0], [0, 0, 0], [0, np.nan, 0]])
    assert np.isnan(offsets).all()
    empty = navsplice.local_offsets(np.empty((0, 3)), np.empty((0, 3)))
    assert empty.shape == (0, 3)


@pytest.mark.parametrize("positions, differences, error", [
    (np.zeros((2, 3)), np.zeros((3, 3)), ValueError),
    (np.zeros((2, 4)), np.zeros((2, 4)), ValueError),
    (np.zeros(3), np.zeros(4), ValueError),
    ([["a", "b", "c"]], [[0, 0, 0]], TypeError),
    (np.zeros((1, 3), dtype=complex), np.zeros((1, 3)), TypeError),
])
def test_wrong_shapes_and_types_are_refused(positions, differences, error):
    with pytest.raises(error):
        navsplice.local_offsets(positions, differences)


def test_converted_arrays_give_the_same_bits():
    rng = np.random.default_rng(7)
    positions = np.column_stack([rng.uniform(-80, 80, 50), rng.uniform(-180, 180, 50),
                                 rng.uniform(0, 3000, 50)])
    differences = rng.normal(0, 1e-5, (50, 3)) * [1, 1, 1e5]
    direct = navsplice.local_offsets(positions, differences)
    for converted in (np.asfortranarray(positions), positions.tolist(),
                      np.column_stack([positions, positions])[:, :3]):
        assert navsplice.local_offsets(converted, differences).tobytes() == direct.tobytes()

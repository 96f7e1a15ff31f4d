import json
import math
import struct
import subprocess

import numpy as np
import pytest

import orvi

DAYS = np.arange(36) * 10.0 + 5.0


def hump(days, top=200.0, width=40.0, amplitude=0.5, base=0.2, drift=0.0):
    return base + drift * (days[-1] - days) / days[-1] + amplitude * np.exp(-((days - top) ** 2) / (2 * width ** 2))


def with_missing(values, positions, code=np.nan):
    values = np.array(values, dtype=np.float64)
    values[list(positions)] = code
    return values


# Profiles of 36 ten-day dates (and a few others): a season, none, several,
# missing values, a rise at the end of the series, noise.
rng = np.random.default_rng(7)
PROFILES = {
    "one hump": (DAYS, hump(DAYS)),
    "hump on a falling base": (DAYS, hump(DAYS, drift=0.1)),
    "two humps": (DAYS, hump(DAYS, top=100, width=20) + hump(DAYS, top=260, width=25, base=0)),
    "too small": (DAYS, hump(DAYS, amplitude=0.1)),
    "flat": (DAYS, np.full(36, 0.4)),
    "rising at the end": (DAYS, hump(DAYS, top=400, width=60)),
    "three missing": (DAYS, with_missing(hump(DAYS), [3, 17, 30])),
    "six missing (-9999)": (DAYS, with_missing(hump(DAYS), [2, 3, 4, 20, 21, 33], -9999.0)),
    "noisy": (DAYS, hump(DAYS) + rng.normal(0, 0.03, 36)),
    "noisy 2": (DAYS, hump(DAYS, top=150, width=30, amplitude=0.7) + rng.normal(0, 0.05, 36)),
    "short series": (DAYS[:12], hump(DAYS[:12], top=60, width=20)),
    # Steps of 5 to 9 days: within a year (a longer series is detected
    # season-year by season-year, which a signal file is not).
    "uneven days": (np.cumsum(rng.integers(5, 10, 40)).astype(float),
                    hump(np.cumsum(rng.integers(5, 10, 40)).astype(float), top=180)),
    "integer values": (np.arange(36) * 10 + 5, (hump(DAYS) * 200).astype(np.int32)),
    "one date": (DAYS[:1], np.array([0.5])),
}

PARAMS = {
    "defaults": orvi.Params(),
    "example": orvi.Params(SeasonBeginMin=30, SeasonEndMax=350, GrowthTimeMax=200),
    "strict": orvi.Params(HumpampMin=0.45, GrowthTimeMin=40, PlateauCutOff=0, FirstDaysForLower=60),
    "second season": orvi.Params(SeasonBeginMin=30, SeasonEndMax=350, GrowthTimeMax=200, Season2=1),
}


def bits(x):
    return struct.pack("<d", x)


def cli_detect(cli, tmp_path, days, values, params):
    sig = tmp_path / "profile.sig"
    ini = tmp_path / "params.ini"
    params.save(ini)
    values = np.where(np.isnan(values), -9999.0, values)
    sig.write_text("".join("%r %r\n" % (float(d), float(v)) for d, v in zip(days, values)))
    run = subprocess.run([cli, "signal", str(sig), "--params", str(ini), "--json"],
                         capture_output=True, text=True, check=True, cwd=tmp_path)
    return json.loads(run.stdout)


@pytest.mark.parametrize("params_name", PARAMS)
@pytest.mark.parametrize("profile_name", PROFILES)
def test_detect_agrees_with_orvi_signal_bit_for_bit(cli, tmp_path, profile_name, params_name):
    days, values = PROFILES[profile_name]
    params = PARAMS[params_name]
    ours = orvi.detect(days, values, params)
    theirs = cli_detect(cli, tmp_path, days, np.asarray(values, dtype=np.float64), params)
    assert list(ours) == list(orvi.result_names(params)) == list(theirs)
    for name in orvi.result_names(params):
        mine, other = ours[name], theirs[name]
        if other is None:  # not finite
            assert not math.isfinite(mine) and not math.isnan(mine), name
        elif other == -9999:
            assert math.isnan(mine), name
        else:
            assert bits(mine) == bits(float(other)), (name, mine, other)


def test_the_table_holds_seasons_found_and_not_found():
    # Guards the agreement test against comparing only empty results.
    found = [name for name, (d, v) in PROFILES.items()
             if not math.isnan(orvi.detect(d, v)["OnsetTime"])]
    assert "one hump" in found and "two humps" in found and "three missing" in found
    assert "flat" not in found and "too small" not in found


def test_the_second_season_is_given_when_asked_for():
    days, values = PROFILES["two humps"]
    plain = orvi.detect(days, values, PARAMS["example"])
    both = orvi.detect(days, values, PARAMS["second season"])
    assert orvi.SECOND_SEASON_PREFIX == "Season2"
    assert list(plain) == list(orvi.ALL_QUANTITIES)
    assert list(both) == list(orvi.ALL_QUANTITIES) + ["Season2" + name for name in orvi.ALL_QUANTITIES]
    for name in orvi.ALL_QUANTITIES:
        assert bits(both[name]) == bits(plain[name]), name
    assert both["MaxTime"] == pytest.approx(100, abs=5)
    assert both["Season2MaxTime"] == pytest.approx(260, abs=5)
    assert both["Season2StartOfSeason"] > both["EndOfSeason"] - 10
    one = orvi.detect(DAYS, hump(DAYS), PARAMS["second season"])
    assert not math.isnan(one["MaxTime"]) and math.isnan(one["Season2MaxTime"])


def test_a_season_is_measured_where_it_lies():
    r = orvi.detect(DAYS, hump(DAYS), PARAMS["example"])
    assert r["MaxTime"] == pytest.approx(200, abs=3)
    assert r["OnsetTime"] < r["PlateauStartTime"] < r["MaxTime"] < r["PlateauEndTime"]
    assert r["MaxLevel"] == pytest.approx(0.7, abs=0.02)
    assert r["BaseLine"] == pytest.approx(0.2, abs=0.02)


def test_nan_and_minus_9999_both_mark_missing_values():
    v = hump(DAYS)
    assert orvi.detect(DAYS, with_missing(v, [5, 6])) == orvi.detect(DAYS, with_missing(v, [5, 6], -9999.0))


def test_detect_leaves_no_diagnostic_files(in_tmp_path):
    orvi.detect(DAYS, hump(DAYS, amplitude=0.1))  # rejected candidates write messages
    assert list(in_tmp_path.iterdir()) == []


@pytest.mark.parametrize("days, values, message", [
    (DAYS, hump(DAYS)[:-1], "same length"),
    (DAYS[::-1], hump(DAYS), "increase"),
    (np.r_[DAYS[:5], DAYS[4:]], np.r_[hump(DAYS)[:5], hump(DAYS)[4:]], "increase"),
    (np.r_[np.nan, DAYS[1:]], hump(DAYS), "finite"),
    (DAYS, np.r_[np.inf, hump(DAYS)[1:]], "infinite"),
    ([], [], "at least one"),
    (DAYS.reshape(6, 6), hump(DAYS).reshape(6, 6), "one-dimensional"),
    (DAYS, hump(DAYS).astype(complex), "real"),
    (DAYS, np.array(["a"] * 36), "real"),
    (DAYS, [True] * 36, "real"),
    ([[1, 2], [3]], [1, 2], "array"),
])
def test_bad_profiles_raise_value_error(days, values, message):
    with pytest.raises(ValueError, match=message):
        orvi.detect(days, values)


def test_bad_params_raise():
    with pytest.raises(TypeError):
        orvi.detect(DAYS, hump(DAYS), params={"SampleRate": 10})


def test_masked_values_are_missing_and_masked_days_are_refused():
    values = hump(DAYS)
    mask = np.zeros(36, dtype=bool)
    mask[[4, 5, 19]] = True
    def quantities(result):
        return np.array([result[name] for name in orvi.QUANTITIES])

    hidden = with_missing(values, [4, 5, 19], code=0.0)  # what the mask hides: zeros
    masked = quantities(orvi.detect(DAYS, np.ma.masked_array(hidden, mask)))
    np.testing.assert_array_equal(masked, quantities(orvi.detect(DAYS, with_missing(values, [4, 5, 19]))))
    # Taken unmasked, the hidden samples (zeros here) would change the season.
    zeros = quantities(orvi.detect(DAYS, hidden))
    assert not np.array_equal(masked, zeros, equal_nan=True)
    with pytest.raises(ValueError, match="days cannot be masked"):
        orvi.detect(np.ma.masked_array(DAYS, mask), values)

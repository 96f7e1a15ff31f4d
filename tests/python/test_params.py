import copy
import datetime
import os
import pickle

import pytest

import orvi


def test_defaults_are_those_of_a_new_parameter_file():
    p = orvi.Params()
    assert (p.SmoothWin, p.PlateauCutOff, p.SeasonBeginMin, p.SeasonEndMax) == (5, 20, 1, 365)
    assert (p.GrowthTimeMin, p.GrowthTimeMax, p.SampleRate, p.DayOfImage) == (15, 300, 10, 5)
    assert p.FirstDaysForLower == 30
    assert (p.ThresholdBegin, p.ThresholdEnd, p.HumpampMin, p.MissingValue) == (0.12, 0.25, 0.3, -9999.0)
    assert p.InitialDate == datetime.date(2000, 1, 1)
    # The eight results are asked for; the opt-in ones and the quality band not.
    assert [getattr(p, q.key) for q in orvi.QUANTITY_TABLE] == [0 if q.opt_in else 1 for q in orvi.QUANTITY_TABLE]
    assert p.ProcQualityBand == 0 and p.Season2 == 0
    assert (p.Debug, p.Version) == (0, 0)
    assert (p.ImageDir, p.WorkDir, p.GenericFileName, p.ListFileName) == ("", "", "", "")
    assert list(p.to_dict()) == list(p.NAMES)
    assert len(p.NAMES) == 25 + len(orvi.QUANTITY_TABLE)


def test_keyword_arguments_and_attributes_set_fields():
    p = orvi.Params(SampleRate=16, HumpampMin=0.05, ProcMaxTime=False, GenericFileName="out/a_")
    assert (p.SampleRate, p.HumpampMin, p.ProcMaxTime, p.GenericFileName) == (16, 0.05, 0, "out/a_")
    p.DayOfImage = -3
    p.InitialDate = datetime.date(2021, 3, 4)
    p.ThresholdEnd = 2  # an int is a real number too
    assert (p.DayOfImage, p.InitialDate, p.ThresholdEnd) == (-3, datetime.date(2021, 3, 4), 2.0)
    p.InitialDate = "12/31/99"
    assert p.InitialDate == datetime.date(1999, 12, 31)


@pytest.mark.parametrize("name, value, error", [
    ("SampleRate", 0, ValueError),
    ("SampleRate", -10, ValueError),
    ("PlateauCutOff", 101, ValueError),
    ("PlateauCutOff", -1, ValueError),
    ("GrowthTimeMin", -1, ValueError),
    ("FirstDaysForLower", -5, ValueError),
    ("DayOfImage", 2 ** 31, ValueError),
    ("SeasonEndMax", -2 ** 31 - 1, ValueError),
    ("HumpampMin", float("nan"), ValueError),
    ("ThresholdBegin", float("inf"), ValueError),
    ("MissingValue", float("-inf"), ValueError),
    ("ProcBaseLine", 2, ValueError),
    ("Debug", -1, ValueError),
    ("GenericFileName", 'a"b', ValueError),
    ("ImageDir", "a\nb", ValueError),
    ("InitialDate", "yesterday", ValueError),
    ("SampleRate", 10.5, TypeError),
    ("SampleRate", float("nan"), ValueError),
    ("HumpampMin", "0.3", TypeError),
    ("WorkDir", 3, TypeError),
    ("InitialDate", 20000101, TypeError),
])
def test_a_value_out_of_range_is_refused_and_the_field_kept(name, value, error):
    p = orvi.Params()
    before = getattr(p, name)
    with pytest.raises(error, match=name):
        setattr(p, name, value)
    assert getattr(p, name) == before


def test_unknown_parameters_are_refused():
    with pytest.raises(AttributeError):
        orvi.Params().SampelRate = 3
    with pytest.raises(AttributeError):
        orvi.Params(Nonsense=1)


def test_save_then_load_gives_the_same_set(tmp_path):
    p = orvi.Params(SampleRate=8, DayOfImage=4, SeasonBeginMin=20, HumpampMin=0.125,
                    ProcPlateauEndTime=0, ListFileName="series.lst", InitialDate=datetime.date(2003, 7, 9))
    path = tmp_path / "run.ini"
    p.save(path)
    text = path.read_text()
    assert text.splitlines()[13] == "SampleRate       = 8"
    assert len(text.splitlines()) == 25
    q = orvi.Params.load(str(path))
    assert q == p
    assert q.FileName == str(path)
    # Nothing reaches the diagnostic files of the current folder.
    assert not os.path.exists("stdout.txt") and not os.path.exists("stderr.txt")


def test_load_follows_the_parameter_file_rules(tmp_path):
    path = tmp_path / "odd.ini"
    path.write_text("smoothwin = 7;PlateauCutOff=9;DEBUG=yes\nHumpampMin = 0.5\r\nSampleRate = 12\n")
    p = orvi.Params.load(path)
    assert (p.SmoothWin, p.PlateauCutOff, p.Debug, p.HumpampMin, p.SampleRate) == (7, 9, 1, 0.5, 12)


# A file holding a value the attribute would refuse is refused when loaded,
# by the same check; so is a file that holds no parameter at all.
@pytest.mark.parametrize("text, message", [
    ("SampleRate = abc\n", "SampleRate must be"),
    ("SampleRate = 0\n", "SampleRate must be"),
    ("PlateauCutOff = 250\n", "PlateauCutOff must be"),
    ("", "holds no parameter"),
])
def test_load_refuses_what_the_attributes_refuse(tmp_path, text, message):
    path = tmp_path / "bad.ini"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        orvi.Params.load(path)


def test_load_of_a_binary_file_raises(tmp_path):
    path = tmp_path / "image.img"
    path.write_bytes(bytes(range(256)) * 64)
    with pytest.raises(ValueError, match="holds no parameter"):
        orvi.Params.load(path)


def test_check_refuses_a_search_that_ends_before_it_begins():
    p = orvi.Params(SeasonBeginMin=200, SeasonEndMax=100)
    with pytest.raises(ValueError, match="SeasonBeginMin .200. must not be after SeasonEndMax .100."):
        p.check()
    orvi.Params(SeasonBeginMin=100, SeasonEndMax=100).check()  # one day is a search


def test_file_errors_raise(tmp_path):
    with pytest.raises(FileNotFoundError, match="nowhere.ini"):
        orvi.Params.load(tmp_path / "nowhere.ini")
    with pytest.raises(IsADirectoryError):
        orvi.Params.load(tmp_path)
    with pytest.raises(OSError):
        orvi.Params().save(tmp_path / "no-such-folder" / "run.ini")
    assert not (tmp_path / "no-such-folder").exists()


def test_params_copy_and_pickle_keep_every_field():
    p = orvi.Params(SampleRate=7, HumpampMin=0.2, WorkDir="/data", InitialDate=datetime.date(1987, 2, 3))
    for q in (copy.copy(p), copy.deepcopy(p), p.copy(), pickle.loads(pickle.dumps(p))):
        assert q == p and q is not p
        assert q.to_dict() == p.to_dict()
    q = p.copy()
    q.SampleRate = 9
    assert p.SampleRate == 7 and q != p
    assert "SampleRate=7" in repr(p)

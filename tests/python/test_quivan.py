"""The module against quivan-cli: the same data through the same steps gives the same samples,
the same catalogue and the same mask, and the same refusals."""

import os
import subprocess
import warnings

import numpy as np
import pytest
from astropy.io import fits

import quivan

CLI = os.environ["QUIVAN_CLI"]
TESTDATA = os.environ.get("QUIVAN_TESTDATA", "")

# Every public FITS file astropy opens; a file listed here and missing from the folder fails.
PUBLIC_FILES = [
    "1904-66_AZP.fit", "Astro_UIT.fit", "HST_WFPC_II.fit", "HST_WFPC_II_bis.fit", "a8280271.fit",
    "ad43021000gis25670_lo.totsky.fit", "arange.fit", "dss.14.29.56-62.41.05.fit",
    "efz20040301.000010_s.fit", "fixed-1890.fit", "hopper.fit", "m13.fit", "m13real.fit", "scale.fit",
    "sip-wcs.fit",
]
# Stored scaled (BSCALE not 1): astropy gives floats, which the module treats as the CLI treats a
# BITPIX -32 file of them; the CLI on the scaled file rounds its results to the file's steps.
SCALED_FILES = {"Astro_UIT.fit", "scale.fit"}
# Primary HDUs both refuse, with the same words.
# Public files quivan-cli refuses, and what the module says of the data astropy reads from them:
# every sample BLANK, and no image at all.
REFUSED_FILES = [("blank.fit", ValueError, "expected a sample with a value, got only NaN and infinities"),
                 ("test0.fit", ValueError, "expected a 2-D array (H, W), a colour array (3, H, W) or (H, W, 3), "
                                           "or a stack (N, H, W), got shape ()")]

needs_testdata = pytest.mark.skipif(not TESTDATA, reason="no public test data folder")


def primary_data(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with fits.open(path) as hdus:
            data = hdus[0].data
            return None if data is None else data.copy()


def run_cli(tmp_path, data_path, args):
    out = tmp_path / "out.fit"
    done = subprocess.run([CLI, str(data_path), str(out), *args], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return primary_data(out)


def cli_refusal(tmp_path, data_path, args):
    done = subprocess.run([CLI, str(data_path), str(tmp_path / "out.fit"), *args], capture_output=True, text=True)
    assert done.returncode != 0
    return done.stderr.splitlines()[0].removeprefix("quivan-cli: ")


def picture_y(data, y):
    """The CLI's row, counted from the top of the picture, of the array's row y."""
    return data.shape[-2] - 1 - y


# (name, the module's call, the CLI's arguments), each from the picture's width and height.
STEPS = [
    ("auto", lambda d, w, h: quivan.treat(d, [("auto",)]), lambda w, h: ["--auto"]),
    ("click and drag, bright",
     lambda d, w, h: quivan.treat(d, [("click", w // 2, h // 3), ("rect", w // 4, h // 4, 3 * w // 4, 3 * h // 4)],
                                  sensitivity=30, radius=4, target="bright", strength=70),
     lambda w, h: ["--sensitivity", "30", "--radius", "4", "--target", "bright", "--strength", "70",
                   "--click", f"{w // 2},{h - 1 - h // 3}",
                   "--rect", f"{w // 4},{h - 1 - h // 4},{3 * w // 4},{h - 1 - 3 * h // 4}"]),
    ("auto, coarse",
     lambda d, w, h: quivan.treat(d, [("auto",)], sensitivity=20, radius=5, factor=2),
     lambda w, h: ["--sensitivity", "20", "--radius", "5", "--factor", "2", "--auto"]),
    ("whole stars",
     lambda d, w, h: quivan.reduce_stars(d, strength=60, detect=4),
     lambda w, h: ["--target", "stars", "--strength", "60", "--detect", "4", "--auto"]),
    ("whole stars in a drag",
     lambda d, w, h: quivan.treat(d, [("rect", 0, 0, w - 1, h // 2)], target="stars"),
     lambda w, h: ["--target", "stars", "--rect", f"0,{h - 1},{w - 1},{h - 1 - h // 2}"]),
]


def assert_same_samples(module, cli):
    assert module.dtype.newbyteorder("=") == cli.dtype.newbyteorder("=") and module.shape == cli.shape
    differ = ~((module == cli) | (np.isnan(module) & np.isnan(cli)) if module.dtype.kind == "f" else module == cli)
    assert not differ.any(), f"first differing sample at {np.argwhere(differ)[0]}"


@needs_testdata
@pytest.mark.parametrize("steps", STEPS, ids=[s[0] for s in STEPS])
@pytest.mark.parametrize("name", PUBLIC_FILES)
def test_public_file_treated_as_the_cli_treats_it(tmp_path, name, steps):
    path = os.path.join(TESTDATA, "fits", name)
    data = primary_data(path)
    given = data.copy()
    _, module_call, cli_args = steps
    height, width = data.shape[-2:]
    result = module_call(data, width, height)
    np.testing.assert_array_equal(data, given)
    if name not in SCALED_FILES:
        assert_same_samples(result, run_cli(tmp_path, path, cli_args(width, height)))
        return
    as_floats = tmp_path / "floats.fit"
    fits.PrimaryHDU(data).writeto(as_floats)
    assert_same_samples(result, run_cli(tmp_path, as_floats, cli_args(width, height)))
    rounded = run_cli(tmp_path, path, cli_args(width, height))
    with fits.open(path, do_not_scale_image_data=True) as hdus:
        step = hdus[0].header["BSCALE"]
    np.testing.assert_array_equal(result != data, rounded != data)
    assert np.abs(result.astype(np.float64) - rounded).max() <= 2 * step


@needs_testdata
@pytest.mark.parametrize("name", PUBLIC_FILES)
def test_catalogue_is_the_cli_csv_shifted_by_one(tmp_path, name):
    path = os.path.join(TESTDATA, "fits", name)
    csv = tmp_path / "stars.csv"
    run_cli(tmp_path, path, ["--detect", "4", "--catalog", str(csv)])
    lines = ["x,y,flux,fwhm,peak,saturated,sky,roundness,star,radius"]
    for s in quivan.find_stars(primary_data(path), detect=4):
        lines.append("%.3f,%.3f,%.6g,%.3f,%.6g,%d,%.6g,%.3f,%d,%.1f" % (
            s["x"] + 1, s["y"] + 1, s["flux"], s["fwhm"], s["peak"], s["saturated"], s["sky"], s["roundness"],
            s["star"], s["radius"]))
    assert csv.read_text().splitlines() == lines


@needs_testdata
@pytest.mark.parametrize("name", ["m13.fit", "efz20040301.000010_s.fit", "1904-66_AZP.fit"])
def test_mask_is_the_cli_mask(tmp_path, name):
    path = os.path.join(TESTDATA, "fits", name)
    mask_path = tmp_path / "mask.fit"
    run_cli(tmp_path, path, ["--mask", str(mask_path)])
    mask = quivan.star_mask(primary_data(path))
    assert mask.dtype == np.float32 and mask.max() == 1
    np.testing.assert_array_equal(np.floor(mask.astype(np.float64) * 65535 + 0.5), primary_data(mask_path))


@needs_testdata
@pytest.mark.parametrize("case", REFUSED_FILES, ids=[c[0] for c in REFUSED_FILES])
def test_refused_files_data_in_the_array_words(tmp_path, case):
    name, error, message = case
    path = os.path.join(TESTDATA, "fits", name)
    assert cli_refusal(tmp_path, path, ["--auto"]).startswith("Fichier FITS incorrect")
    with pytest.raises(error) as refused:
        quivan.reduce_stars(primary_data(path))
    assert str(refused.value) == message


def star_field(height=120, width=90, seed=3):
    """A sky of 800 counts with noise and a dozen round stars, one of them saturated."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    field = 800 + rng.normal(0, 12, (height, width))
    for k in range(12):
        cy, cx = rng.uniform(8, height - 8), rng.uniform(8, width - 8)
        field += (3000 + 2500 * k) * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * 1.6 ** 2))
    return np.clip(field, 0, 30000)


# Each dtype as astropy writes it (uint16 with BZERO 32768, int8 with BZERO -128...), and colour
# in both layouts.
LAYOUTS = [
    ("uint8", lambda f: (f / 120).astype(np.uint8), lambda d: d),
    ("int8", lambda f: (f / 240 - 128).astype(np.int8), lambda d: d),
    ("uint16", lambda f: f.astype(np.uint16), lambda d: d),
    ("int16", lambda f: f.astype(np.int16), lambda d: d),
    ("uint32", lambda f: (f * 1000).astype(np.uint32), lambda d: d),
    ("int32", lambda f: (f - 15000).astype(np.int32), lambda d: d),
    ("int64", lambda f: (f * 1e9).astype(np.int64), lambda d: d),
    ("uint64", lambda f: (f * 1e14).astype(np.uint64), lambda d: d),
    ("float32 with NaN", lambda f: np.where(f > 25000, np.nan, f).astype(np.float32), lambda d: d),
    ("float64", lambda f: f / 3e4, lambda d: d),
    ("colour (3, H, W)", lambda f: np.stack([f, f * 0.8, f[::-1] * 0.5]).astype(np.uint16), lambda d: d),
    ("colour (H, W, 3)", lambda f: np.stack([f, f * 0.8, f[::-1] * 0.5]).astype(np.float32),
     lambda d: np.moveaxis(d, 0, -1)),
]


@pytest.mark.parametrize("steps", STEPS, ids=[s[0] for s in STEPS])
@pytest.mark.parametrize("layout", LAYOUTS, ids=[l[0] for l in LAYOUTS])
def test_array_treated_as_the_cli_treats_its_fits_file(tmp_path, layout, steps):
    _, make, arrange = layout
    cube = make(star_field())
    path = tmp_path / "in.fit"
    fits.PrimaryHDU(cube).writeto(path)
    _, module_call, cli_args = steps
    height, width = cube.shape[-2:]
    result = module_call(arrange(cube), width, height)
    assert_same_samples(result, arrange(run_cli(tmp_path, path, cli_args(width, height))))


# The stars layer's arrays: integers of 16 bits and float32 with NaN, in grey and in colour.
LAYER_LAYOUTS = [l for l in LAYOUTS if l[0] in {"uint16", "int16", "float32 with NaN", "colour (3, H, W)", "colour (H, W, 3)"}]


def sample_rounding(data):
    """The most a sample of data's dtype is rounded by: half its whole step, or half a float's spacing at its largest."""
    return 0.5 if data.dtype.kind in "iu" else float(np.spacing(np.nanmax(np.abs(data)))) / 2


@pytest.mark.parametrize("layout", LAYER_LAYOUTS, ids=[l[0] for l in LAYER_LAYOUTS])
def test_stars_layer_gives_the_data_back(layout):
    _, make, arrange = layout
    data = arrange(make(star_field()))
    starless, stars = quivan.reduce_stars(data, strength=80, layer=True)
    assert_same_samples(starless, quivan.reduce_stars(data, strength=80))
    assert stars.shape == data.shape and stars.dtype == (np.float32 if data.itemsize <= 2 else np.float64)
    assert (stars > 0).any()
    np.testing.assert_array_equal(starless + stars, data)
    assert_same_samples(quivan.add_stars(starless, stars, 1.0), data)


@pytest.mark.parametrize("layout", LAYER_LAYOUTS, ids=[l[0] for l in LAYER_LAYOUTS])
def test_half_share_adds_half_the_stars(layout):
    _, make, arrange = layout
    starless, stars = quivan.reduce_stars(arrange(make(star_field())), strength=80, layer=True)
    half = quivan.add_stars(starless, stars, share=0.5)
    assert half.dtype == starless.dtype
    added = half.astype(np.float64) - starless
    assert np.nanmax(np.abs(added - stars / 2)) <= sample_rounding(starless)
    assert_same_samples(half[stars == 0], starless[stars == 0])


# The layer and its share put back as quivan-cli writes and adds them on the array's FITS file.
@pytest.mark.parametrize("layout", LAYER_LAYOUTS, ids=[l[0] for l in LAYER_LAYOUTS])
def test_stars_layer_is_the_cli_layer(tmp_path, layout):
    _, make, arrange = layout
    cube = make(star_field())
    path, layer_path = tmp_path / "in.fit", tmp_path / "layer.fit"
    fits.PrimaryHDU(cube).writeto(path)
    starless, stars = quivan.reduce_stars(arrange(cube), strength=80, layer=True)
    cli_starless = run_cli(tmp_path, path, ["--target", "stars", "--strength", "80", "--auto",
                                            "--stars-layer", str(layer_path)])
    assert_same_samples(stars, arrange(primary_data(layer_path)))
    fits.PrimaryHDU(cli_starless).writeto(path, overwrite=True)
    assert_same_samples(quivan.add_stars(starless, stars, share=0.37),
                        arrange(run_cli(tmp_path, path, ["--stars-share", "37", "--add-stars", str(layer_path)])))


# The refusals, in quivan-cli's words: (case, call, exception, message).
FIELD = star_field()[:5, :5].astype(np.uint16)
SHAPES = "expected a 2-D array (H, W), a colour array (3, H, W) or (H, W, 3), or a stack (N, H, W), got shape "
REFUSALS = [
    ("a row", lambda: quivan.find_stars(np.arange(100.)), ValueError, SHAPES + "(100,)"),
    ("no array", lambda: quivan.find_stars(None), ValueError, SHAPES + "()"),
    ("four axes", lambda: quivan.reduce_stars(np.zeros((2, 3, 40, 40))), ValueError, SHAPES + "(2, 3, 40, 40)"),
    ("picture with its alpha", lambda: quivan.find_stars(np.zeros((40, 40, 4))), ValueError,
     "expected a colour array (H, W, 3), got shape (40, 40, 4): leave its alpha out, data[..., :3]"),
    ("empty", lambda: quivan.star_mask(np.zeros((0, 4))), ValueError, "expected an array with samples, got shape (0, 4)"),
    ("empty stack", lambda: quivan.reduce_stars(np.zeros((0, 4, 4))), ValueError,
     "expected an array with samples, got shape (0, 4, 4)"),
    ("a view too large", lambda: quivan.find_stars(np.broadcast_to(np.float32(1), (20000, 20000))), ValueError,
     "expected at most 268435456 pixels a plane, got shape (20000, 20000)"),
    ("complex", lambda: quivan.reduce_stars(np.zeros((4, 4), np.complex64)), TypeError,
     "expected integers or floats of 1 to 8 bytes, got dtype complex64"),
    ("booleans", lambda: quivan.treat(np.ones((4, 4), bool), []), TypeError,
     "expected integers or floats of 1 to 8 bytes, got dtype bool"),
    ("every sample missing", lambda: quivan.reduce_stars(np.full((4, 4), np.inf)), ValueError,
     "expected a sample with a value, got only NaN and infinities"),
    ("every sample of the plane treated missing", lambda: quivan.find_stars(np.stack([np.full((4, 4), np.nan), np.ones((4, 4))])),
     ValueError, "expected a sample with a value, got only NaN and infinities"),
    ("click right of the picture", lambda: quivan.treat(FIELD, [("click", 5, 2)]), ValueError,
     "the press point 5,2 lies off the 5 x 5 picture"),
    ("drag pressed below the picture", lambda: quivan.treat(FIELD, [("rect", 1, -1, 3, 3)]), ValueError,
     "the press point 1,-1 lies off the 5 x 5 picture"),
    ("rect of two", lambda: quivan.treat(FIELD, [("rect", 1, 1)]), ValueError,
     "rect takes 4 coordinates: ('rect', 1, 1)"),
    ("coordinate not whole", lambda: quivan.treat(FIELD, [("click", 1.5, 1)]), ValueError,
     "click: not a whole number: 1.5"),
    ("unknown step", lambda: quivan.treat(FIELD, [("zoom",)]), ValueError, "unknown step: ('zoom',)"),
    ("sensitivity", lambda: quivan.treat(FIELD, [], sensitivity=51), ValueError, "sensitivity must lie in 1..50: 51"),
    ("radius", lambda: quivan.treat(FIELD, [], radius=0), ValueError, "radius must lie in 1..15: 0"),
    ("factor", lambda: quivan.treat(FIELD, [], factor=11), ValueError, "factor must lie in 1..10: 11"),
    ("strength", lambda: quivan.reduce_stars(FIELD, strength=0), ValueError, "strength must lie in 1..100: 0"),
    ("detect", lambda: quivan.find_stars(FIELD, detect=0.5), ValueError, "detect must be a number in 1..1000: 0.5"),
    ("target", lambda: quivan.treat(FIELD, [], target="grey"), ValueError,
     "target must be dark, bright or stars: grey"),
    ("masked samples", lambda: quivan.find_stars(np.ma.masked_equal(FIELD, FIELD[0, 0])), TypeError,
     "a masked array: fill its masked samples first, as data.filled(np.nan) does"),
    ("coordinate past 64 bits", lambda: quivan.treat(FIELD, [("click", 2**64, 1)]), ValueError,
     "click: not a whole number: 18446744073709551616"),
    ("stars of another shape", lambda: quivan.add_stars(FIELD, np.zeros((5, 4))), ValueError,
     "expected stars of data's shape (5, 5), got shape (5, 4)"),
    ("stars of another layout", lambda: quivan.add_stars(np.zeros((3, 4, 4)), np.zeros((4, 4, 3))), ValueError,
     "expected stars of data's shape (3, 4, 4), got shape (4, 4, 3)"),
    ("share above twice", lambda: quivan.add_stars(FIELD, np.zeros((5, 5)), share=2.01), ValueError,
     "share must be a number in 0..2: 2.01"),
    ("share below nothing", lambda: quivan.add_stars(FIELD, np.zeros((5, 5)), share=-0.5), ValueError,
     "share must be a number in 0..2: -0.5"),
    ("share not a number", lambda: quivan.add_stars(FIELD, np.zeros((5, 5)), share=float("nan")), ValueError,
     "share must be a number in 0..2: nan"),
]


# A release is clipped to the picture wherever it lies, the ends of 32 and 64 bits included.
@pytest.mark.parametrize("release", [(2**31 - 1, -2**31), (-2**31, 2**31 - 1), (2**63 - 1, -2**63), (-2**63, 2**63 - 1)])
def test_release_anywhere_is_clipped(release):
    x, y = release
    inside = (FIELD.shape[1] - 1 if x > 0 else 0, -1 if y < 0 else FIELD.shape[0])
    assert_same_samples(quivan.treat(FIELD, [("rect", 2, 2, x, y)]), quivan.treat(FIELD, [("rect", 2, 2) + inside]))


@pytest.mark.parametrize("case", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusal(case):
    _, call, error, message = case
    with pytest.raises(error) as refused:
        call()
    assert str(refused.value) == message


# The command-line options whose refusals the module words the same, its keyword for the option.
CLI_REFUSALS = [
    (["--sensitivity", "51"], lambda: quivan.treat(FIELD, [], sensitivity=51)),
    (["--strength", "0"], lambda: quivan.reduce_stars(FIELD, strength=0)),
    (["--target", "grey"], lambda: quivan.treat(FIELD, [], target="grey")),
    (["--click", "5,2"], lambda: quivan.treat(FIELD, [("click", 5, picture_y(FIELD, 2))])),
]


@pytest.mark.parametrize("case", CLI_REFUSALS, ids=[c[0][0] for c in CLI_REFUSALS])
def test_refusal_in_the_cli_words(tmp_path, case):
    args, call = case
    path = tmp_path / "in.fit"
    fits.PrimaryHDU(FIELD).writeto(path)
    with pytest.raises(ValueError) as refused:
        call()
    assert cli_refusal(tmp_path, path, args).removeprefix("--") == str(refused.value)


def test_stack_treats_its_first_plane_alone():
    planes = np.stack([star_field(), star_field(seed=4), star_field(seed=5), star_field()]).astype(np.float32)
    treated = quivan.reduce_stars(planes)
    assert (treated[0] != planes[0]).any()
    np.testing.assert_array_equal(treated[1:], planes[1:])
    np.testing.assert_array_equal(treated[0], quivan.reduce_stars(planes[0]))


def test_catalogue_in_array_coordinates():
    y, x = np.mgrid[0:60, 0:80]
    field = 500 + np.random.default_rng(1).normal(0, 5, x.shape)
    field += 20000 * np.exp(-((x - 17.3) ** 2 + (y - 40.6) ** 2) / (2 * 1.5 ** 2))
    stars = quivan.find_stars(field)
    assert len(stars) == 1
    assert stars[0]["x"] == pytest.approx(17.3, abs=0.05) and stars[0]["y"] == pytest.approx(40.6, abs=0.05)


def test_help_reads_every_function():
    for name in ["find_stars", "reduce_stars", "add_stars", "treat", "star_mask"]:
        signature, _, text = getattr(quivan, name).__doc__.partition("\n\n")
        assert name in signature and len(text) > 100
    assert "0-based" in quivan.__doc__

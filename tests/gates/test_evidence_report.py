"""Evidence reports: exact JSON bytes, escapes, numbers, check kinds and the atomic report file."""

from __future__ import annotations

import json
import locale
import math
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import textwrap

import pytest

from tolvane import _native

Kind = _native.CheckKind
API = _native.EvidenceReportAPI
NAN = float("nan")
INF = float("inf")

KIND_TEXTS = [
    (Kind.AlgebraicIdentity, "ALGEBRAIC_IDENTITY"),
    (Kind.CalibratedClosure, "CALIBRATED_CLOSURE"),
    (Kind.IndependentPrediction, "INDEPENDENT_PREDICTION"),
    (Kind.NumericalConvergence, "NUMERICAL_CONVERGENCE"),
    (Kind.ConditionalBridge, "CONDITIONAL_BRIDGE"),
    (Kind.OpenResearchGate, "OPEN_RESEARCH_GATE"),
    (Kind.SyntheticDiagnostic, "SYNTHETIC_DIAGNOSTIC"),
]

HEADER_DEFAULT = (
    '{\n'
    '  "schema_version": "1.0",\n'
    '  "tolvane_version": "0.8.36",\n'
    '  "canon_version": "0.8.36",\n'
    '  "git_commit": "",\n'
    '  "numeric_profile": "",\n'
    '  "compiler": "",\n'
    '  "platform": "",\n'
    '  "checks": [\n'
)

DEFAULT_CHECK_BLOCK = (
    '    {\n'
    '      "kind": "OPEN_RESEARCH_GATE",\n'
    '      "message": "",\n'
    '      "name": "",\n'
    '      "passed": false,\n'
    '      "residual": 0,\n'
    '      "supports_empirical_claim": false,\n'
    '      "tolerance": 0\n'
    '    }'
)


def check(name="", passed=False, kind=Kind.OpenResearchGate, residual=0.0, tolerance=0.0, claim=False, message=""):
    result = _native.CheckResult()
    result.name, result.passed, result.kind = name, passed, kind
    result.residual, result.tolerance = residual, tolerance
    result.supports_empirical_claim, result.message = claim, message
    return result


def meta(**fields):
    record = _native.EvidenceReportMeta()
    for key, value in fields.items():
        setattr(record, key, value)
    return record


def name_line(name):
    """The `name` line of a one-check report, without indentation and comma."""
    lines = API.build_report_json(meta(), [check(name=name)]).split("\n")
    (line,) = [x for x in lines if x.startswith('      "name": ')]
    return line[len('      "name": '):-1]


def number_line(value):
    lines = API.build_report_json(meta(), [check(residual=value)]).split("\n")
    (line,) = [x for x in lines if x.startswith('      "residual": ')]
    return line[len('      "residual": '):-1]


def bits(value):
    return struct.pack("<d", value)


# --- records and kinds -----------------------------------------------------------------------------------------------


def test_record_defaults_and_field_order():
    result = _native.CheckResult()
    assert (result.name, result.passed, result.kind, result.residual, result.tolerance,
            result.supports_empirical_claim, result.message) == ("", False, Kind.OpenResearchGate, 0.0, 0.0, False, "")
    header = _native.EvidenceReportMeta()
    assert [getattr(header, f) for f in ("tolvane_version", "canon_version", "git_commit", "numeric_profile",
                                         "compiler", "platform")] == [""] * 6
    with pytest.raises(TypeError):
        API()


def test_kind_values_stay_inside_the_enumeration():
    assert [int(kind) for kind, _ in KIND_TEXTS] == list(range(7))
    assert not hasattr(_native, "OpenResearchGate") and not hasattr(_native, "AlgebraicIdentity")


@pytest.mark.parametrize("kind,text", KIND_TEXTS, ids=[t for _, t in KIND_TEXTS])
def test_export_text_and_both_spellings_round_trip(kind, text):
    assert _native.check_kind_export_string(kind) == text
    assert _native.check_kind_from_export_string(text) == kind
    assert _native.check_kind_from_export_string(kind.name) == kind


@pytest.mark.parametrize("value", [7, -1, 2**31 - 1])
def test_out_of_range_kind_exports_as_open_gate(value):
    kind = Kind(value)
    assert _native.check_kind_export_string(kind) == "OPEN_RESEARCH_GATE"
    assert '"kind": "OPEN_RESEARCH_GATE"' in API.build_report_json(meta(), [check(kind=kind)])


@pytest.mark.parametrize("text", ["independent_prediction", " INDEPENDENT_PREDICTION", "INDEPENDENT_PREDICTION ",
                                  "independentPrediction", "", "OPEN_RESEARCH_GATE", "OpenResearchGate", "7"],
                         ids=["lower", "leading-blank", "trailing-blank", "camel-lower", "empty", "open-export",
                              "open-name", "digit"])
def test_unknown_texts_give_open_gate(text):
    assert _native.check_kind_from_export_string(text) == Kind.OpenResearchGate


def test_kind_functions_take_positional_arguments_only():
    with pytest.raises(TypeError):
        _native.check_kind_from_export_string(text="ALGEBRAIC_IDENTITY")


# --- exact report bytes ----------------------------------------------------------------------------------------------


def test_default_meta_without_checks():
    assert API.build_report_json(meta(), []) == HEADER_DEFAULT + '  ]\n}\n'


def test_one_default_check():
    assert API.build_report_json(_native.EvidenceReportMeta(), [_native.CheckResult()]) == (
        HEADER_DEFAULT + DEFAULT_CHECK_BLOCK + '\n  ]\n}\n')


def test_three_checks_are_separated_by_commas_in_sequence_order():
    checks = [
        check(name="ring speed", passed=True, kind=Kind.AlgebraicIdentity, residual=0.5, tolerance=1.0,
              claim=True, message="closed form"),
        check(name="b", kind=Kind.NumericalConvergence, residual=-0.0, tolerance=1e-6),
        check(name="c", kind=Kind.SyntheticDiagnostic, residual=NAN, tolerance=-INF, message="x"),
    ]
    expected = HEADER_DEFAULT + (
        '    {\n'
        '      "kind": "ALGEBRAIC_IDENTITY",\n'
        '      "message": "closed form",\n'
        '      "name": "ring speed",\n'
        '      "passed": true,\n'
        '      "residual": 0.5,\n'
        '      "supports_empirical_claim": true,\n'
        '      "tolerance": 1\n'
        '    },\n'
        '    {\n'
        '      "kind": "NUMERICAL_CONVERGENCE",\n'
        '      "message": "",\n'
        '      "name": "b",\n'
        '      "passed": false,\n'
        '      "residual": -0,\n'
        '      "supports_empirical_claim": false,\n'
        '      "tolerance": 9.9999999999999995e-07\n'
        '    },\n'
        '    {\n'
        '      "kind": "SYNTHETIC_DIAGNOSTIC",\n'
        '      "message": "x",\n'
        '      "name": "c",\n'
        '      "passed": false,\n'
        '      "residual": null,\n'
        '      "supports_empirical_claim": false,\n'
        '      "tolerance": null\n'
        '    }\n'
        '  ]\n'
        '}\n')
    assert API.build_report_json(meta(), checks) == expected


def test_meta_fields_are_escaped_and_versions_default_only_when_empty():
    header = meta(tolvane_version="1.2", canon_version="", git_commit="abc\"def", numeric_profile="strict\\fp",
                  compiler="gcc\t12", platform="linux\n")
    assert API.build_report_json(header, []) == (
        '{\n'
        '  "schema_version": "1.0",\n'
        '  "tolvane_version": "1.2",\n'
        '  "canon_version": "0.8.36",\n'
        '  "git_commit": "abc\\"def",\n'
        '  "numeric_profile": "strict\\\\fp",\n'
        '  "compiler": "gcc\\t12",\n'
        '  "platform": "linux\\n",\n'
        '  "checks": [\n'
        '  ]\n'
        '}\n')


ESCAPES = [
    ("\b", "\\b"), ("\t", "\\t"), ("\n", "\\n"), ("\f", "\\f"), ("\r", "\\r"), ('"', '\\"'), ("\\", "\\\\"),
    ("\x00", "\\u0000"), ("\x01", "\\u0001"), ("\x0b", "\\u000b"), ("\x1f", "\\u001f"), ("\x1b", "\\u001b"),
    ("\x7f", "\x7f"), ("/", "/"), ("é ü", "é ü"), ("ω_c", "ω_c"), ("\U0001f600", "\U0001f600"), (" ", " "),
]


@pytest.mark.parametrize("raw,escaped", ESCAPES, ids=[repr(r) for r, _ in ESCAPES])
def test_escape_table(raw, escaped):
    assert name_line(raw) == '"' + escaped + '"'


def test_every_byte_below_0x80_reads_back():
    name = "".join(chr(b) for b in range(0x80)) + "ÅΩ∮"
    report = json.loads(API.build_report_json(meta(platform=name), [check(name=name, message=name[::-1])]))
    assert report["platform"] == name
    assert (report["checks"][0]["name"], report["checks"][0]["message"]) == (name, name[::-1])


# Byte strings at the edges of well-formed UTF-8, with whether they are.
UTF8_EDGES = [
    (b"\x7f", True), (b"\xc2\x80", True), (b"\xdf\xbf", True), (b"\xe0\xa0\x80", True),
    (b"\xed\x9f\xbf", True), (b"\xee\x80\x80", True), (b"\xf0\x90\x80\x80", True),
    (b"\xf4\x8f\xbf\xbf", True), (b"a\x00b", True),
    (b"\xff", False), (b"\x80", False), (b"\xc0\xaf", False), (b"\xc1\xbf", False), (b"\xe0\x9f\xbf", False),
    (b"\xed\xa0\x80", False), (b"\xf0\x8f\xbf\xbf", False), (b"\xf4\x90\x80\x80", False),
    (b"\xf5\x80\x80\x80", False), (b"\xe2\x82", False), (b"ok\xe2\x82\xacx\xc3", False),
    (b"\xc3\x28", False), (b"\xe2\x28\xa1", False), (b"\xf0\x9f\x98\x28", False),
]


def name_decoded_or_refused(raw):
    """The name a one-check report reads back as, or None when the report is refused."""
    try:
        text = API.build_report_json(meta(), [check(name=raw)])
    except ValueError as error:
        assert str(error) == "Report field is not valid UTF-8: checks[0].name"
        return None
    return json.loads(text)["checks"][0]["name"]


@pytest.mark.parametrize("raw,valid", UTF8_EDGES, ids=[r.hex() for r, _ in UTF8_EDGES])
def test_utf8_edges(raw, valid):
    assert name_decoded_or_refused(raw) == (raw.decode() if valid else None)


def test_random_bytes_are_refused_exactly_when_strict_decoding_fails():
    # Python's strict UTF-8 decoder is the independent judge; the alphabet
    # holds every lead and continuation boundary.
    rng = random.Random(7)
    alphabet = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]
    refused = 0
    for _ in range(4000):
        raw = bytes(rng.choices(alphabet, k=rng.randint(1, 6)))
        try:
            expected = raw.decode("utf-8")
        except UnicodeDecodeError:
            expected = None
            refused += 1
        assert name_decoded_or_refused(raw) == expected, raw
    assert 0 < refused < 4000


TEXT_FIELDS = ["meta.tolvane_version", "meta.canon_version", "meta.git_commit", "meta.numeric_profile",
               "meta.compiler", "meta.platform", "checks[1].message", "checks[1].name"]


def report_with_bytes_in(field):
    header, checks = meta(), [check(name="first"), check(name="second", message="fine")]
    owner = header if field.startswith("meta.") else checks[1]
    setattr(owner, field.split(".")[1], b"caf\xe9")  # Latin-1, not UTF-8
    return header, checks


@pytest.mark.parametrize("field", TEXT_FIELDS)
def test_field_that_is_not_utf8_is_named_and_nothing_is_written(tmp_path, field):
    header, checks = report_with_bytes_in(field)
    with pytest.raises(ValueError) as error:
        API.build_report_json(header, checks)
    assert str(error.value) == "Report field is not valid UTF-8: " + field
    target = tmp_path / "report.json"
    target.write_bytes(b"old report")
    assert API.write_evidence_report(str(target), header, checks) is False
    assert target.read_bytes() == b"old report"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["report.json"]
    assert API.write_evidence_report(str(tmp_path / "new.json"), header, checks) is False
    assert sorted(p.name for p in tmp_path.iterdir()) == ["report.json"]


def test_first_field_in_report_order_is_named():
    header = meta(compiler=b"\xff")
    checks = [check(name=b"\xff", message=b"\xff")]
    with pytest.raises(ValueError, match=r"meta\.compiler$"):
        API.build_report_json(header, checks)
    with pytest.raises(ValueError, match=r"checks\[0\]\.message$"):
        API.build_report_json(meta(), checks)


NUMBERS = [
    (0.5, "0.5"), (1.0, "1"), (0.0, "0"), (-0.0, "-0"), (0.1, "0.10000000000000001"),
    (1e-6, "9.9999999999999995e-07"), (1e-300, "1e-300"), (1e17, "1e+17"), (1e16, "10000000000000000"),
    (1e-4, "0.0001"), (1e-5, "1.0000000000000001e-05"), (5e-324, "4.9406564584124654e-324"),
    (-2.5, "-2.5"), (1.7976931348623157e308, "1.7976931348623157e+308"), (123456789.0, "123456789"),
    (NAN, "null"), (-NAN, "null"), (INF, "null"), (-INF, "null"),
]


@pytest.mark.parametrize("value,text", NUMBERS, ids=[t if t != "null" else repr(v) for v, t in NUMBERS])
def test_number_text(value, text):
    assert number_line(value) == text
    # Independent of the formatter: the text is what C's %.17g gives.
    if math.isfinite(value):
        assert text == "%.17g" % value


def test_random_reports_read_back_to_the_same_strings_and_bits():
    rng = random.Random(20240517)
    printable = [chr(c) for c in range(1, 0x250)] + ["Ω", "∮", "\U0001f300"]
    checks = []
    for _ in range(40):
        residual = struct.unpack("<d", rng.getrandbits(64).to_bytes(8, "little"))[0]
        tolerance = rng.choice([rng.uniform(-1e3, 1e3), rng.expovariate(1.0) * 10.0 ** rng.randint(-320, 300)])
        checks.append(check(name="".join(rng.choices(printable, k=rng.randint(0, 12))),
                            passed=rng.random() < 0.5, kind=Kind(rng.randint(0, 8)), residual=residual,
                            tolerance=tolerance, claim=rng.random() < 0.5,
                            message="".join(rng.choices(printable, k=rng.randint(0, 30)))))
    report = json.loads(API.build_report_json(meta(git_commit="0" * 40), checks))
    assert report["schema_version"] == "1.0" and report["git_commit"] == "0" * 40
    assert len(report["checks"]) == len(checks)
    for written, read in zip(checks, report["checks"]):
        assert list(read) == sorted(read)
        assert (read["name"], read["message"], read["passed"], read["supports_empirical_claim"]) == (
            written.name, written.message, written.passed, written.supports_empirical_claim)
        assert read["kind"] == _native.check_kind_export_string(written.kind)
        for key in ("residual", "tolerance"):
            value = getattr(written, key)
            if math.isfinite(value):
                assert bits(float(read[key])) == bits(value)
            else:
                assert read[key] is None


def test_checks_accept_any_sequence_and_refuse_other_types():
    assert API.build_report_json(meta(), (check(),)) == API.build_report_json(meta(), [check()])
    with pytest.raises(TypeError):
        API.build_report_json(meta(), [check(), "not a check"])


@pytest.fixture(scope="module")
def decimal_comma_locale(tmp_path_factory):
    """A decimal-comma locale name, compiled into a temporary folder when none is installed."""
    for name in ("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"):
        try:
            saved = locale.setlocale(locale.LC_ALL)
            locale.setlocale(locale.LC_ALL, name)
            locale.setlocale(locale.LC_ALL, saved)
        except locale.Error:
            continue
        yield name
        return
    if shutil.which("localedef") is None:
        pytest.skip("no decimal-comma locale installed and no localedef to build one")
    folder = tmp_path_factory.mktemp("locales")
    done = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(folder / "de_DE.UTF-8")],
                          capture_output=True, text=True)
    if done.returncode not in (0, 1) or not (folder / "de_DE.UTF-8").exists():
        pytest.skip("localedef could not build de_DE.UTF-8: " + done.stderr.strip())
    with pytest.MonkeyPatch.context() as patch:
        patch.setenv("LOCPATH", str(folder))  # glibc reads it at each setlocale
        yield "de_DE.UTF-8"


def test_numbers_ignore_a_decimal_comma_locale(decimal_comma_locale):
    checks = [check(name=str(v), residual=v, tolerance=v) for v, _ in NUMBERS]
    before = API.build_report_json(meta(), checks)
    saved = locale.setlocale(locale.LC_ALL)
    try:
        locale.setlocale(locale.LC_ALL, decimal_comma_locale)
        assert locale.localeconv()["decimal_point"] == ","
        after = API.build_report_json(meta(), checks)
    finally:
        locale.setlocale(locale.LC_ALL, saved)
    assert after == before


# --- the report file -------------------------------------------------------------------------------------------------


SAMPLE_CHECKS = [check(name="a", passed=True, residual=0.25, tolerance=1e-3), check(name="b\x01", residual=NAN)]


def no_temporary_files(folder):
    return [p.name for p in folder.iterdir() if p.name.endswith(".tmp")] == []


def test_write_creates_the_file_with_the_report_bytes(tmp_path):
    target = tmp_path / "report.json"
    assert API.write_evidence_report(str(target), meta(), SAMPLE_CHECKS) is True
    assert target.read_bytes() == API.build_report_json(meta(), SAMPLE_CHECKS).encode()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["report.json"]


def test_new_file_gets_0666_less_the_umask(tmp_path):
    old = os.umask(0o027)
    try:
        assert API.write_evidence_report(str(tmp_path / "new.json"), meta(), [])
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "new.json").stat().st_mode) == 0o640


def test_write_replaces_earlier_content_and_keeps_permission_bits(tmp_path):
    target = tmp_path / "report.json"
    target.write_bytes(b"x" * 100000)
    target.chmod(0o604)
    assert API.write_evidence_report(str(target), meta(git_commit="new"), [check()])
    assert target.read_bytes() == API.build_report_json(meta(git_commit="new"), [check()]).encode()
    assert stat.S_IMODE(target.stat().st_mode) == 0o604
    assert no_temporary_files(tmp_path)


@pytest.mark.parametrize("name", [b"name\xff.json", "r\u00e9sum\u00e9.json".encode(), b"\xe9t\xe9.json"],
                         ids=["undecodable-byte", "utf-8", "latin-1"])
@pytest.mark.parametrize("as_bytes", [False, True], ids=["str", "bytes"])
def test_paths_are_taken_as_open_takes_them(tmp_path, name, as_bytes):
    # A name that is not UTF-8 reaches Python as a str with surrogate escapes (os.listdir, os.fsdecode);
    # open() encodes it back with the file system encoding, and so must the writer.
    folder = os.fsencode(tmp_path)
    target = os.path.join(folder, name)
    path = target if as_bytes else os.fsdecode(target)
    assert API.write_evidence_report(path, meta(), SAMPLE_CHECKS) is True
    with open(path, "rb") as written:
        assert written.read() == API.build_report_json(meta(), SAMPLE_CHECKS).encode()
    assert os.listdir(folder) == [name]


@pytest.mark.parametrize("path", ["", "missing-dir/report.json", "with\x00nul.json", "."],
                         ids=["empty", "missing-directory", "nul-byte", "directory"])
def test_unwritable_paths_give_false_and_create_nothing(tmp_path, monkeypatch, path):
    monkeypatch.chdir(tmp_path)
    assert API.write_evidence_report(path, meta(), SAMPLE_CHECKS) is False
    assert list(tmp_path.iterdir()) == []


def test_existing_directory_is_left_alone(tmp_path):
    (tmp_path / "d").mkdir()
    (tmp_path / "d" / "inside").write_text("kept")
    assert API.write_evidence_report(str(tmp_path / "d"), meta(), []) is False
    assert (tmp_path / "d" / "inside").read_text() == "kept"


def test_symbolic_link_target_is_replaced_and_the_link_kept(tmp_path):
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "report.json"
    target.write_text("old")
    link = tmp_path / "link.json"
    link.symlink_to(os.path.join("real", "report.json"))  # relative: resolved from the link's folder
    chain = tmp_path / "chain.json"
    chain.symlink_to(link)
    assert API.write_evidence_report(str(chain), meta(), SAMPLE_CHECKS)
    assert chain.is_symlink() and link.is_symlink()
    assert target.read_bytes() == API.build_report_json(meta(), SAMPLE_CHECKS).encode()
    assert no_temporary_files(tmp_path) and no_temporary_files(tmp_path / "real")


def test_dangling_link_creates_its_target(tmp_path):
    link = tmp_path / "link.json"
    link.symlink_to(tmp_path / "made.json")
    assert API.write_evidence_report(str(link), meta(), [])
    assert link.is_symlink() and (tmp_path / "made.json").read_bytes() == API.build_report_json(meta(), []).encode()


def test_link_loop_gives_false(tmp_path):
    (tmp_path / "a").symlink_to(tmp_path / "b")
    (tmp_path / "b").symlink_to(tmp_path / "a")
    assert API.write_evidence_report(str(tmp_path / "a"), meta(), []) is False
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a", "b"]


def test_fifo_is_written_in_place(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    received = []
    # A daemon: should the FIFO be replaced instead of written, the reader must not hold the process open.
    reader = threading.Thread(target=lambda: received.append(fifo.read_bytes()), daemon=True)
    reader.start()
    # The interpreter lock is released while the writer waits for the reader.
    assert API.write_evidence_report(str(fifo), meta(), SAMPLE_CHECKS)
    reader.join(timeout=30)
    assert received == [API.build_report_json(meta(), SAMPLE_CHECKS).encode()]
    assert stat.S_ISFIFO(fifo.lstat().st_mode)


def test_device_write_error_gives_false():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full on this system")
    assert API.write_evidence_report("/dev/full", meta(), SAMPLE_CHECKS) is False


READ_ONLY_WRITE = textwrap.dedent("""
    import os, sys
    from tolvane import _native  # before dropping privileges: nobody may not read the installation
    if os.getuid() == 0:
        os.setgid(65534)
        os.setuid(65534)  # root may write anything: test as nobody
    print(_native.EvidenceReportAPI.write_evidence_report(sys.argv[1], _native.EvidenceReportMeta(), []))
""")


def test_read_only_file_is_refused_like_a_direct_open():
    # The folder is writable, so a rename alone would replace the file; opening it for writing would not.
    folder = tempfile.mkdtemp(prefix="tolvane-ro-")
    try:
        os.chmod(folder, 0o777)
        target = os.path.join(folder, "report.json")
        with open(target, "w") as old:
            old.write("read-only report")
        os.chmod(target, 0o444)
        if os.getuid() == 0:
            os.chown(target, 65534, 65534)
        done = subprocess.run([sys.executable, "-c", READ_ONLY_WRITE, target], capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == "False"
        with open(target) as kept:
            assert kept.read() == "read-only report"
        assert os.listdir(folder) == ["report.json"]
    finally:
        shutil.rmtree(folder)


def test_write_failing_midway_keeps_the_old_file(tmp_path):
    target = tmp_path / "report.json"
    target.write_text("old report")
    many = [check(name="check %d" % i, residual=i * 0.1) for i in range(200)]
    size = len(API.build_report_json(meta(), many))
    # In a child process: the file-size limit and the ignored SIGXFSZ must not outlive the test.
    script = textwrap.dedent(f"""
        import resource, signal, sys
        from tolvane import _native
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, ({size // 2}, {size // 2}))
        checks = []
        for i in range(200):
            c = _native.CheckResult(); c.name = "check %d" % i; c.residual = i * 0.1; checks.append(c)
        ok = _native.EvidenceReportAPI.write_evidence_report(sys.argv[1], _native.EvidenceReportMeta(), checks)
        print(ok)
    """)
    done = subprocess.run([sys.executable, "-c", script, str(target)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "False"
    assert target.read_text() == "old report"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["report.json"]


def test_write_arguments_have_keyword_names(tmp_path):
    target = tmp_path / "kw.json"
    assert API.write_evidence_report(path=str(target), meta=meta(), checks=[])
    assert API.build_report_json(meta=meta(), checks=[]) == target.read_text()


HEADER_REPLACED_DURING_WRITE = textwrap.dedent("""
    import json, sys, threading
    from tolvane import _native
    # Both sizes lie above the allocator's mmap threshold, so the replaced header's
    # buffer is unmapped at once when the assignment frees it.
    original = "a" * (40 << 20)
    replacement = "b" * (41 << 20)
    meta = _native.EvidenceReportMeta()
    meta.git_commit = original
    started = threading.Event()
    def write():
        started.set()
        _native.EvidenceReportAPI.write_evidence_report(sys.argv[1], meta, [])
    writer = threading.Thread(target=write)
    writer.start()
    started.wait()
    try:
        meta.git_commit = replacement  # runs while the writer has released the interpreter lock
        replaced = True
    except RuntimeError as error:  # the writer's call had begun: its record is in use until it returns
        assert str(error) == ("EvidenceReportMeta.git_commit: the object is in use by "
                              "EvidenceReportAPI.write_evidence_report(), a call that has not returned"), error
        replaced = False
    writer.join()
    with open(sys.argv[1]) as report:
        # Whichever header the call saw (the writer may not have reached the call yet), never a torn one;
        # a header refused is not the one written.
        header = json.load(report)["git_commit"]
        print(header in (original, replacement) and (replaced or header == original))
""")


def test_header_replaced_by_another_thread_during_a_write_is_not_read(tmp_path):
    # The report is written without the interpreter lock; the header must be the caller's
    # at the call, not a view into the Python object that another thread may rewrite. Once the
    # call has begun, the record is in use and the other thread's assignment is refused.
    target = tmp_path / "report.json"
    done = subprocess.run([sys.executable, "-c", HEADER_REPLACED_DURING_WRITE, str(target)], capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "True"

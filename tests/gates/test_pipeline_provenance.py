"""Provenance records: fingerprints against hashlib, chain grading and time stamps."""

from __future__ import annotations

import hashlib

import pytest

from tolvane import _native

API = _native.PipelineProvenanceAPI
Stage = _native.PipelineStage
Status = _native.PipelineCertificationStatus

STRING_FIELDS = ("tool_name", "tool_version", "input_sha256", "output_sha256", "parameter_sha256",
                 "parent_record_sha256", "coordinate_convention", "scale_convention", "timestamp_utc")
# Every string but the parent must be non-empty for a record to be complete.
REQUIRED_FIELDS = tuple(f for f in STRING_FIELDS if f != "parent_record_sha256")
STAGE_NAMES = ["KnotPlot", "Ridgerunner", "Smoothing", "Tolvane", "Kelmfield"]
CERTIFICATION_NAMES = ["Unknown", "Candidate", "Certified"]


def digest(text: str) -> str:
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def make_record(index, stage, previous=None, **fields):
    """A complete record at `stage`, linked to `previous` unless `fields` override the link."""
    record = _native.ProvenanceRecord()
    record.stage = Stage(stage)
    values = {
        "tool_name": f"tool-{index}",
        "tool_version": "1.2.3",
        "input_sha256": previous.output_sha256 if previous else digest("drawn geometry"),
        "output_sha256": digest(f"output {index}"),
        "parameter_sha256": digest(f"parameters {index}"),
        "parent_record_sha256": API.record_fingerprint(previous) if previous else "",
        "coordinate_convention": "right-handed xyz",
        "scale_convention": "unit tube diameter",
        "timestamp_utc": f"2024-05-0{index % 9 + 1}T12:00:00Z",
    }
    values.update(fields)
    for name, value in values.items():
        setattr(record, name, value)
    return record


def make_chain(stages, overrides=None):
    """Records at `stages`, each linked to the one before; overrides[i] are fields of record i set before linking."""
    overrides = overrides or {}
    records = []
    for index, stage in enumerate(stages):
        previous = records[-1] if records else None
        records.append(make_record(index, stage, previous, **overrides.get(index, {})))
    return records


def certification_text(status):
    """A status as its fingerprint spells it: the name, or the integer of a value outside the enumeration."""
    value = int(status)
    return CERTIFICATION_NAMES[value] if 0 <= value < len(CERTIFICATION_NAMES) else str(value)


def joined(record):
    parts = [API.stage_name(record.stage), certification_text(record.certification)]
    parts += [getattr(record, name) for name in STRING_FIELDS]
    return "|".join(parts)


# --- names and registration ------------------------------------------------------------------------------------


@pytest.mark.parametrize("value, name", list(enumerate(STAGE_NAMES)) + [(5, "Unknown"), (-1, "Unknown"),
                                                                         (2**31 - 1, "Unknown")])
def test_stage_name(value, name):
    assert API.stage_name(Stage(value)) == name


@pytest.mark.parametrize("value, name", list(enumerate(CERTIFICATION_NAMES)) + [(3, "Unknown"), (-7, "Unknown")])
def test_certification_name(value, name):
    assert API.certification_name(Status(value)) == name


def test_registration_surface():
    assert [(m.name, int(m)) for m in Stage.__members__.values()] == [(n, i) for i, n in enumerate(STAGE_NAMES)]
    assert list(Status.__members__) == CERTIFICATION_NAMES
    assert not hasattr(_native, "KnotPlot") and not hasattr(_native, "Certified")
    record = _native.ProvenanceRecord()
    assert (record.stage, record.certification) == (Stage.KnotPlot, Status.Unknown)
    assert [getattr(record, name) for name in STRING_FIELDS] == [""] * 9
    record.tool_name = "tightener"
    assert record.tool_name == "tightener"
    with pytest.raises(TypeError):
        _native.PipelineProvenanceAPI()
    # Every static method takes its arguments positionally only.
    with pytest.raises(TypeError):
        API.fingerprint_hex(text="abc")
    with pytest.raises(TypeError):
        API.evaluate_chain(records=[])


# --- fingerprints ----------------------------------------------------------------------------------------------


def test_default_record_fingerprint():
    expected = "7d2c16182b3635ab8b0ae8d40b1c8a59913bc2e9fe1d41dd78bd396a9f79a632"
    assert hashlib.sha256(b"KnotPlot|Unknown" + b"|" * 9).hexdigest() == expected
    assert API.record_fingerprint(_native.ProvenanceRecord()) == expected
    assert API.fingerprint_hex("KnotPlot|Unknown" + "|" * 9) == expected


@pytest.mark.parametrize("stage, certification", [(0, 0), (3, 2), (4, 1), (11, 5), (2, -7), (1, 2**31 - 1)],
                         ids=["knotplot-unknown", "tolvane-certified", "kelmfield-candidate", "out-of-range",
                              "negative-certification", "largest-certification"])
def test_full_record_fingerprint_is_digest_of_its_parts(stage, certification):
    record = make_record(2, stage, tool_name="Tight\u00e9ner \u03b1", timestamp_utc="2024-01-01T00:00:00.125Z",
                         parent_record_sha256=digest("parent"))
    record.certification = Status(certification)
    assert API.record_fingerprint(record) == digest(joined(record))


def test_valid_fingerprints_are_those_of_the_names():
    # Fingerprints stored for valid records stay valid: the hash of the names, as before.
    record = make_record(3, 3, parent_record_sha256=digest("parent"))
    for value, name in enumerate(CERTIFICATION_NAMES):
        record.certification = Status(value)
        text = "|".join(["Tolvane", name] + [getattr(record, field) for field in STRING_FIELDS])
        assert API.record_fingerprint(record) == hashlib.sha256(text.encode()).hexdigest()


def test_every_certification_value_fingerprints_distinctly():
    # An out-of-range status is named "Unknown" but must not stand in for Unknown (or another) in a chain.
    record = make_record(1, 1)
    values = [0, 1, 2, 3, 7, 42, -1, -7, 2**31 - 1, -(2**31)]
    fingerprints = set()
    for value in values:
        record.certification = Status(value)
        fingerprints.add(API.record_fingerprint(record))
    assert len(fingerprints) == len(values)


@pytest.mark.parametrize("value", [3, 7, -1, 2**31 - 1], ids=["three", "seven", "minus-one", "largest"])
@pytest.mark.parametrize("index", [0, 1, 2], ids=["first", "second", "third"])
def test_out_of_range_certification_mid_chain_breaks_the_link(value, index):
    # Each record of a certified chain holds Unknown; changing one that a later record quotes to a value
    # outside the enumeration is an edit after linking, and the chain is no longer certified.
    records = make_chain([0, 1, 2, 3])
    assert API.evaluate_chain(records) == Status.Certified
    records[index].certification = Status(value)
    assert API.certification_name(records[index].certification) == "Unknown"
    assert API.evaluate_chain(records) == Status.Candidate


@pytest.mark.parametrize("field", STRING_FIELDS)
def test_every_field_enters_the_fingerprint(field):
    record = make_record(1, 1)
    before = API.record_fingerprint(record)
    setattr(record, field, getattr(record, field) + "x")
    assert API.record_fingerprint(record) != before


def test_bar_inside_a_field_is_not_escaped():
    # Two different records with the same preimage share a fingerprint (documented).
    first, second = make_record(0, 0), make_record(0, 0)
    first.tool_name, first.tool_version = "a|b", "c"
    second.tool_name, second.tool_version = "a", "b|c"
    assert API.record_fingerprint(first) == API.record_fingerprint(second)


@pytest.mark.parametrize("text", ["", "abc", "nul\x00inside", "\x00", "Kn\u00f6t \u2014 \u03c0\x00\u00e9"],
                         ids=["empty", "ascii", "nul-inside", "nul-only", "non-ascii-and-nul"])
def test_fingerprint_hex_hashes_every_byte(text):
    assert API.fingerprint_hex(text) == digest(text)


# --- completeness --------------------------------------------------------------------------------------------


def test_record_complete_ignores_parent_stage_and_certification():
    record = make_record(0, 9, parent_record_sha256="")
    record.certification = Status(42)
    assert API.record_complete(record)
    assert not API.record_complete(_native.ProvenanceRecord())


@pytest.mark.parametrize("field", REQUIRED_FIELDS)
def test_record_incomplete_without_field(field):
    assert not API.record_complete(make_record(0, 0, **{field: ""}))


# --- chains --------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("stages, expected", [
    ([0, 1, 2, 3], Status.Certified),
    ([0, 1, 2, 3, 4], Status.Certified),
    ([0, 1, 2, 3, 2], Status.Candidate),
    ([0, 1, 2, 2, 3], Status.Certified),
    ([0, 0, 1, 1, 2, 3, 3, 4, 4], Status.Certified),
    ([0, 1, 3], Status.Candidate),
    ([0, 2, 3], Status.Candidate),
    ([0, 1, 2], Status.Candidate),
    ([0, 1, 2, 3, 4, 5], Status.Candidate),
    ([1, 2, 3], Status.Candidate),
    ([0, 1, 2, 3, 3, 2, 3], Status.Candidate),
    ([0], Status.Candidate),
    ([0, 1, 2, 3, 4, 5, 6, 2**31 - 1], Status.Candidate),
], ids=["to-tolvane", "to-kelmfield", "back-to-smoothing", "smoothing-twice", "every-stage-twice",
        "skips-smoothing", "skips-ridgerunner", "ends-at-smoothing", "past-kelmfield", "starts-late",
        "revisits", "single-knotplot", "huge-stage"])
def test_stage_order(stages, expected):
    assert API.evaluate_chain(make_chain(stages)) == expected


def test_single_record_with_parent_is_candidate():
    assert API.evaluate_chain(make_chain([0], {0: {"parent_record_sha256": digest("x")}})) == Status.Candidate


def test_empty_chain_is_unknown():
    assert API.evaluate_chain([]) == Status.Unknown


@pytest.mark.parametrize("field", REQUIRED_FIELDS)
@pytest.mark.parametrize("index", [0, 3])
def test_incomplete_record_gives_unknown_whatever_else(field, index):
    records = make_chain([0, 2, 3, 1])  # also skips and revisits stages
    records[1].input_sha256 = "not a hash"
    setattr(records[index], field, "")
    assert API.evaluate_chain(records) == Status.Unknown


@pytest.mark.parametrize("overrides", [
    pytest.param({2: {"input_sha256": digest("output 1").upper()}}, id="input-upper-case"),
    pytest.param({2: {"input_sha256": digest("elsewhere")}}, id="input-not-previous-output"),
    pytest.param({0: {"parent_record_sha256": digest("root")}}, id="first-has-parent"),
    pytest.param({3: {"coordinate_convention": "left-handed xyz"}}, id="coordinates-differ"),
    pytest.param({3: {"scale_convention": "unit length"}}, id="scale-differs"),
    pytest.param({2: {"output_sha256": "0" * 63}}, id="short-output-hash"),
    pytest.param({0: {"parameter_sha256": "g" * 64}}, id="non-hex-parameters"),
])
def test_defect_of_a_linked_chain_gives_candidate(overrides):
    # Later records quote the fingerprint of the defective record, so only the defect itself can fail.
    assert API.evaluate_chain(make_chain([0, 1, 2, 3])) == Status.Certified
    assert API.evaluate_chain(make_chain([0, 1, 2, 3], overrides)) == Status.Candidate


@pytest.mark.parametrize("edit", [
    pytest.param(lambda r: setattr(r[1], "parent_record_sha256", r[1].parent_record_sha256.upper()),
                 id="parent-upper-case"),
    pytest.param(lambda r: setattr(r[0], "certification", Status.Certified), id="earlier-certification-changed"),
    pytest.param(lambda r: setattr(r[1], "tool_version", "1.2.4"), id="earlier-record-edited"),
    pytest.param(lambda r: setattr(r[3], "parent_record_sha256", r[1].parent_record_sha256), id="parent-of-other"),
])
def test_edit_after_linking_gives_candidate(edit):
    records = make_chain([0, 1, 2, 3])
    edit(records)
    assert API.evaluate_chain(records) == Status.Candidate


def test_nothing_in_the_chain_protects_its_last_record():
    # Each record is held by the fingerprint its successor quotes; the last has none, so an edit of it, or a
    # chain cut after an earlier Tolvane record, still grades Certified. Only a kept fingerprint tells.
    records = make_chain([0, 1, 2, 3, 4])
    kept = API.record_fingerprint(records[-1])
    records[-1].tool_version, records[-1].output_sha256 = "9.9.9", digest("another output")
    assert API.evaluate_chain(records) == Status.Certified
    assert API.record_fingerprint(records[-1]) != kept
    assert API.evaluate_chain(records[:-1]) == Status.Certified


def test_hash_case_is_free_when_links_agree():
    # Upper-case hashes are well-formed; only the quoted parent fingerprint must be lower case.
    records = make_chain([0, 1, 2, 3], {i: {"output_sha256": digest(f"o{i}").upper(),
                                            "parameter_sha256": digest(f"p{i}").upper()} for i in range(4)})
    assert API.evaluate_chain(records) == Status.Certified


def test_chain_is_graded_on_a_copy():
    records = make_chain([0, 1, 2, 3])
    before = [API.record_fingerprint(r) for r in records]
    API.evaluate_chain(records)
    assert [API.record_fingerprint(r) for r in records] == before


# --- time stamps ---------------------------------------------------------------------------------------------


@pytest.mark.parametrize("stamp, valid", [
    ("2024-01-01T00:00:00Z", True),
    ("2024-01-01T00:00:00.125Z", True),
    ("2024-13-99T99:99:99..5Z", True),
    ("2024-01-01T00:00:00.Z", True),
    ("2024-01-01T00:00:001Z", True),
    ("2024-01-01T00:00Z", False),
    ("2024-01-01 00:00:00Z", False),
    ("2024-01-01T00:00:00+00:00", False),
    ("2024-01-01T00:00:00z", False),
    ("2024-01-01T00:00:00", False),
    ("2024/01-01T00:00:00Z", False),
    ("2024-01/01T00:00:00Z", False),
    ("2024-01-01T00-00:00Z", False),
    ("2024-01-01T00:00-00Z", False),
    ("2024-01-01T00:00:0.Z", False),
    ("2024-01-01T00:00:00.1aZ", False),
    ("2024-01-01T00:00:00ZZ", False),
    ("202a-01-01T00:00:00Z", False),
    ("2024-01-01T00:00:00\u00b2Z", False),
], ids=lambda v: repr(v) if isinstance(v, str) else None)
def test_timestamp_shape(stamp, valid):
    records = make_chain([0, 1, 2, 3], {2: {"timestamp_utc": stamp}})
    assert API.evaluate_chain(records) == (Status.Certified if valid else Status.Candidate)

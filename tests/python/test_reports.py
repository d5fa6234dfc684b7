"""Reports seen from Python: the text and JSON forms and the exit code, byte
for byte, and the failure records."""
import json
import os
import subprocess
import unicodedata

import pytest

import _lumret as m
import pdfbuild
from test_corpus import corpus_path, read_manifest

P = m.ValidationProfile
C = m.FailureCategory

ENCRYPT = "/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"

DISPLAY = {"PdfA1b": "PDF/A-1b", "PdfA1a": "PDF/A-1a", "PdfA2b": "PDF/A-2b", "PdfA2a": "PDF/A-2a",
           "PdfA2u": "PDF/A-2u", "PdfA3b": "PDF/A-3b", "PdfA3a": "PDF/A-3a", "PdfA3u": "PDF/A-3u",
           "PdfUa1": "PDF/UA-1"}
CODES = {"PdfA1b": "1b", "PdfA1a": "1a", "PdfA2b": "2b", "PdfA2a": "2a", "PdfA2u": "2u", "PdfA3b": "3b",
         "PdfA3a": "3a", "PdfA3u": "3u", "PdfUa1": "ua1"}
CATEGORY_NAMES = {C.OPERATIONAL: "Operational", C.PARSER: "Parser", C.METADATA: "Metadata",
                  C.CONFORMANCE: "Conformance"}


def value_name(report):
    return repr(report).split("profile=")[1].split(",")[0]


def quoted(text):
    """The quoted literal of reprs, for the characters the fixtures use."""
    out = ['"']
    escapes = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n", "\0": "\\0"}
    for ch in text:
        category = unicodedata.category(ch)
        if ch in escapes:
            out.append(escapes[ch])
        elif category in ("Mn", "Me") or (category[0] in "CZ" and category != "Zs" or
                                           (category == "Zs" and ch != " ")):
            out.append("\\u{%x}" % ord(ch))
        else:
            out.append(ch)
    return "".join(out) + '"'


def expected_text(report):
    """The text form rebuilt from the report's properties."""
    checks = report.checks
    lines = ["Preliminary PDF/A validation",
             f"Profile: {DISPLAY[value_name(report)]}",
             "Result: " + ("no failures in implemented checks" if report.is_compliant else "failed"),
             f"Checks: {checks.passed} passed, {checks.failed} failed, {checks.total} total"]
    doc = report.document
    if doc is not None:
        lines.append(f"Document: PDF {doc.version}, {doc.page_count} page(s), {doc.object_count} object(s)")
    for f in report.failures:
        line = f"[{f.rule_id}] {CATEGORY_NAMES[f.category]}: {f.message}"
        if f.object_id is not None:
            line += f" (object {f.object_id.object_number} {f.object_id.generation})"
        lines.append(line)
    return "".join(line + "\n" for line in lines)


def expected_json(report, file):
    """The JSON form rebuilt from the properties, written by Python's json
    module, whose compact, non-ASCII escaping is the one the form requires."""
    error = next((f for f in report.failures if f.category in (C.OPERATIONAL, C.PARSER)), None)
    value = {
        "file": file,
        "profile": CODES[value_name(report)],
        "valid": report.is_compliant,
        "failures": [] if error else [{"rule": f.rule_id, "message": f.message} for f in report.failures],
        "error": None if error is None else {
            "kind": "operational" if error.category is C.OPERATIONAL else "parser",
            "rule": error.rule_id, "message": error.message},
    }
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def expected_exit_code(report):
    if any(f.category is C.OPERATIONAL for f in report.failures):
        return 1
    return 0 if report.is_compliant else 2


FIXTURES = {
    "plain": pdfbuild.document(),
    "three pages": pdfbuild.document(pages=3),
    "encrypted": pdfbuild.document(trailer=ENCRYPT),
    "header 1.9": pdfbuild.document(version="1.9"),
    "data after end": pdfbuild.document() + b"trailing garbage\n",
}
PROFILES = [P.PDF_A_1B, P.PDF_A_1A, P.PDF_A_2B, P.PDF_A_2U, P.PDF_A_3A, P.PDF_UA_1]


@pytest.mark.parametrize("profile", PROFILES, ids=repr)
@pytest.mark.parametrize("name", list(FIXTURES))
def test_renderings_agree_with_the_properties(name, profile):
    report = m.validate_pdf_bytes(FIXTURES[name], profile)
    assert str(report) == expected_text(report)
    assert report.to_json() == expected_json(report, None)
    assert report.exit_code() == expected_exit_code(report)
    assert report.has_operational_failure() == any(f.category is C.OPERATIONAL for f in report.failures)
    assert report.is_compliant == (report.failures == [])
    ids = [f.rule_id for f in report.failures]
    assert ids == sorted(ids, key=lambda s: s.encode())
    for f in report.failures:
        assert repr(f) == (f"ValidationFailure(rule_id={quoted(f.rule_id)}, "
                           f"category={CATEGORY_NAMES[f.category]}, message={quoted(f.message)})")
        assert type(f.category) is C and f.category is getattr(C, CATEGORY_NAMES[f.category].upper())
        if f.object_id is not None:
            oid = f.object_id
            assert oid is not f.object_id and type(oid) is m.PdfObjectId
            assert repr(oid) == f"PdfObjectId({oid.object_number}, {oid.generation})"
            assert oid != f.object_id  # identity comparison only
        with pytest.raises(AttributeError):
            f.rule_id = "x"


def test_encrypted_pdfa_report_golden(tmp_path):
    path = tmp_path / "enc.pdf"
    path.write_bytes(FIXTURES["encrypted"])
    report = m.validate_pdf(str(path), P.PDF_A_2B)
    assert str(report) == (
        "Preliminary PDF/A validation\n"
        "Profile: PDF/A-2b\n"
        "Result: failed\n"
        "Checks: 1 passed, 1 failed, 2 total\n"
        "Document: PDF 1.4, 0 page(s), 4 object(s)\n"
        "[PDFA2B-ENCRYPTION-001] Conformance: PDF/A-1b does not permit encryption\n")
    file = json.dumps(str(path), ensure_ascii=False)
    assert report.to_json() == (
        '{"file":' + file + ',"profile":"2b","valid":false,"failures":[{"rule":"PDFA2B-ENCRYPTION-001",'
        '"message":"PDF/A-1b does not permit encryption"}],"error":null}')
    assert report.exit_code() == 2
    assert report.has_operational_failure() is False
    assert repr(report) == "ValidationReport(profile=PdfA2b, is_compliant=false, failures=1)"
    assert repr(report.failures[0]) == ('ValidationFailure(rule_id="PDFA2B-ENCRYPTION-001", category=Conformance, '
                                        'message="PDF/A-1b does not permit encryption")')
    assert repr(report.document) == 'PdfDocument(version="1.4", encrypted=true, page_count=0, object_count=4)'
    assert repr(report.checks) == "ValidationCounts(total=2, passed=1, failed=1)"


def test_compliant_report_golden():
    # A minimal PDF/A-1b document: declared identification, nothing drawn.
    data = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B"))
    for report in (m.validate_pdf_bytes(data), m.validate_pdf_bytes(data, P.PDF_A_1B)):
        assert str(report) == (
            "Preliminary PDF/A validation\n"
            "Profile: PDF/A-1b\n"
            "Result: no failures in implemented checks\n"
            "Checks: 134 passed, 0 failed, 134 total\n"
            "Document: PDF 1.4, 1 page(s), 5 object(s)\n")
        assert report.to_json() == '{"file":null,"profile":"1b","valid":true,"failures":[],"error":null}'
        assert report.exit_code() == 0
        assert report.has_operational_failure() is False
        assert report.failures == []
        assert report.profile is P.PDF_A_1B
        assert repr(report) == "ValidationReport(profile=PdfA1b, is_compliant=true, failures=0)"
        assert repr(report.checks) == "ValidationCounts(total=134, passed=134, failed=0)"
    assert m.is_pdf_compliant_bytes(data) == m.is_pdf_compliant_bytes(data, P.PDF_A_1B)
    assert repr(m.is_pdf_compliant_bytes(data)) == "ComplianceResult(profile=PdfA1b, is_compliant=true)"


@pytest.mark.parametrize("name,expected", [
    ("plain.pdf", '"{dir}/plain.pdf"'),
    ('quote".pdf', '"{dir}/quote\\".pdf"'),
    ("back\\slash.pdf", '"{dir}/back\\\\slash.pdf"'),
    ("tab\tnew\nline\rcr.pdf", '"{dir}/tab\\tnew\\nline\\rcr.pdf"'),
    ("ctl\x01\x1f\x7f.pdf", '"{dir}/ctl\\u0001\\u001f\x7f.pdf"'),
    ("caf\u00e9 \u20ac \U0001F600.pdf", '"{dir}/caf\u00e9 \u20ac \U0001F600.pdf"'),
    # A byte that is not UTF-8 (a surrogate escape in Python) becomes U+FFFD.
    ("bad\udcff\udcfe.pdf", '"{dir}/bad\ufffd\ufffd.pdf"'),
])
def test_json_file_is_the_path_as_written(tmp_path, name, expected):
    directory = str(tmp_path)
    path = os.path.join(directory, name)
    with open(os.fsencode(path), "wb") as out:
        out.write(FIXTURES["plain"])
    report = m.validate_pdf(path, P.PDF_A_1B)
    document = json.loads(report.to_json())
    prefix = '{"file":' + expected.format(dir=directory) + ","
    assert report.to_json().startswith(prefix)
    assert document["profile"] == "1b"
    assert "\n" not in report.to_json() and ": " not in report.to_json().replace(prefix, "")
    # The text form never shows the path.
    assert name not in str(report)


def test_relative_path_stays_relative(tmp_path, monkeypatch):
    (tmp_path / "rel.pdf").write_bytes(FIXTURES["plain"])
    monkeypatch.chdir(tmp_path)
    report = m.validate_pdf("./rel.pdf", P.PDF_A_1B)
    assert report.to_json().startswith('{"file":"./rel.pdf",')


def test_reports_from_bytes_have_no_file():
    report = m.validate_pdf_bytes(FIXTURES["three pages"], P.PDF_UA_1)
    assert json.loads(report.to_json())["file"] is None
    assert report.to_json().startswith('{"file":null,"profile":"ua1",')


def test_bytes_and_path_reports_agree(tmp_path):
    path = tmp_path / "x.pdf"
    for name, data in FIXTURES.items():
        path.write_bytes(data)
        for profile in (P.PDF_A_2B, P.PDF_UA_1):
            a = m.validate_pdf_bytes(data, profile)
            b = m.validate_pdf(str(path), profile)
            assert str(a) == str(b), name
            assert b.to_json() == a.to_json().replace('"file":null', '"file":' + json.dumps(str(path)), 1)


# ---------------------------------------------------------------------------
# One report per profile against one call per profile, on public and real files

IMPLEMENTED = [P.PDF_A_1B, P.PDF_A_1A, P.PDF_A_2B, P.PDF_A_2A, P.PDF_A_2U, P.PDF_A_3B, P.PDF_A_3A, P.PDF_A_3U,
               P.PDF_UA_1]
REAL_DOCS = "/work/docs/root/usr/share/doc/texlive-doc"


def agreement_files():
    """Every twelfth corpus file and a few real manuals, when present;
    LUMRET_PROFILES_AGREEMENT=all takes every corpus file."""
    every = 1 if os.environ.get("LUMRET_PROFILES_AGREEMENT") == "all" else 12
    corpus_path("manifest.tsv")
    files = [corpus_path(row["name"]) for row in read_manifest()[::every]]
    for sub in ("latex/hyperref", "latex/tagpdf", "latex/pdfx", "latex/pdfmanagement-testphase"):
        folder = os.path.join(REAL_DOCS, sub)
        if os.path.isdir(folder):
            files += sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".pdf"))[:2]
    return files


def outcome(call):
    try:
        result = call()
    except m.ValidationError as error:
        return str(error)
    results = result if isinstance(result, list) else [result]
    return [(r.profile, r.to_json(), str(r)) for r in results]


def declaring_both(source, folder):
    """A copy of a tagged PDF/UA file from the corpus whose XMP also declares
    PDF/A-2b, as accessible archives declare both: the metadata is edited in
    qpdf's editable form, which qpdf's fix-qdf then makes whole again."""
    qdf, out = os.path.join(folder, "both.qdf"), os.path.join(folder, "both.pdf")
    subprocess.run(["qpdf", "--qdf", "--object-streams=disable", source, qdf], check=True)
    with open(qdf, "rb") as f:
        data = f.read()
    data = data.replace(b'xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/"',
                        b'xmlns:pdfuaid="http://www.aiim.org/pdfua/ns/id/" '
                        b'xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/"', 1)
    data = data.replace(b"<pdfuaid:part>1</pdfuaid:part>",
                        b"<pdfuaid:part>1</pdfuaid:part><pdfaid:part>2</pdfaid:part>"
                        b"<pdfaid:conformance>B</pdfaid:conformance>", 1)
    with open(out, "wb") as f:
        f.write(subprocess.run(["fix-qdf"], input=data, capture_output=True, check=True).stdout)
    return out


def test_profiles_agree_with_one_call_per_profile(tmp_path):
    files = agreement_files()
    both = declaring_both(corpus_path("conformance/PDF_UA-1/5 Version identification/5-t02-pass-a.pdf"), str(tmp_path))
    assert [r.profile for r in m.validate_pdf_profiles(both)] == [P.PDF_A_2B, P.PDF_UA_1]
    files.append(both)
    for path in files:
        separate = [outcome(lambda: m.validate_pdf(path, p)) for p in IMPLEMENTED]
        together = outcome(lambda: m.validate_pdf_profiles(path, IMPLEMENTED))
        if all(isinstance(s, list) for s in separate):
            assert together == [s[0] for s in separate], path
        else:
            # Loading and inspecting do not depend on the profile: one error for all.
            assert together == separate[0] and separate.count(together) == len(separate), path
        # The declared parts: validate_pdf's profile, or both parts one by one.
        declared = outcome(lambda: m.validate_pdf_profiles(path))
        alone = outcome(lambda: m.validate_pdf(path))
        if alone == "document has an invalid validation profile declaration: both PDF/A and PDF/UA " \
                    "identification schemas are present" and isinstance(declared, list):
            assert [r[0] for r in declared][1:] == [P.PDF_UA_1] and len(declared) == 2, path
            assert declared == [outcome(lambda: m.validate_pdf(path, r[0]))[0] for r in declared], path
        else:
            assert declared == alone, path

"""File-structure rules end to end: the bytes as read decide, per profile."""
import random

import pytest

import _lumret
import pdfbuild

P = _lumret.ValidationProfile


def rule_ids(data, profile):
    report = _lumret.validate_pdf_bytes(data, profile)
    return {f.rule_id for f in report.failures}


def base(**kwargs):
    return pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B"), **kwargs)


@pytest.mark.parametrize("mutate, profile, expected, absent", [
    # %PDF-1.8 is a valid header shape for PDF/A-1 but not a PDF/A-2 version.
    (lambda d: d.replace(b"%PDF-1.4", b"%PDF-1.8", 1), P.PDF_A_2B, "PDFA2B-HEADER-001", None),
    (lambda d: d.replace(b"%PDF-1.4", b"%PDF-1.8", 1), P.PDF_A_1B, None, "PDFA1B-HEADER-001"),
    (lambda d: d.replace(b"%PDF-1.4\n", b"%PDF-1.4 \n", 1), P.PDF_A_1B, "PDFA1B-HEADER-001", None),
    (lambda d: d.replace(b"%\xe2\xe3\xcf\xd3", b"%abcd", 1), P.PDF_A_1B, "PDFA1B-HEADER-BINARY-COMMENT-001", None),
    (lambda d: d + b"junk\n", P.PDF_A_1B, "PDFA1B-POST-EOF-DATA-001", None),
    (lambda d: d + b"\n", P.PDF_A_1B, "PDFA1B-POST-EOF-DATA-001", None),
    (lambda d: d.replace(b"\nxref\n", b"\nxref\r\n\r\n", 1), P.PDF_A_1B, "PDFA1B-XREF-EOL-001", None),
    (lambda d: d.replace(b"\nxref\n0 ", b"\nxref\n0  ", 1), P.PDF_A_1B, "PDFA1B-XREF-SUBSECTION-SPACING-001", None),
    (lambda d: d.replace(b"\nxref\n0 ", b"\nxref\n0  ", 1), P.PDF_A_2B, None, "PDFA2B-XREF-SUBSECTION-SPACING-001"),
    (lambda d: d.replace(b"1 0 obj\n", b"1 0 obj ", 1), P.PDF_A_1B, "PDFA1B-INDIRECT-OBJECT-SYNTAX-001", None),
])
def test_byte_level_rules(mutate, profile, expected, absent):
    ids = rule_ids(mutate(base()), profile)
    if expected:
        assert expected in ids
    if absent:
        assert absent not in ids


def test_clean_file_has_no_file_structure_failures():
    ids = rule_ids(base(), P.PDF_A_1B)
    structural = {i for i in ids if any(k in i for k in (
        "HEADER", "EOF", "XREF", "INDIRECT-OBJECT", "STREAM", "HEX", "LENGTH", "RANGE"))}
    assert structural == set()


def test_stream_length_and_values_are_read_as_written():
    data = base(extra_objects={
        20: b"<< /Length 99 >>\nstream\nabc\nendstream",
        21: b"[2147483648 <ABC> /" + b"n" * 130 + b"]",
    })
    ids = rule_ids(data, P.PDF_A_1B)
    assert {"PDFA1B-STREAM-LENGTH-001", "PDFA1B-INTEGER-RANGE-001", "PDFA1B-HEX-STRING-LENGTH-001",
            "PDFA1B-NAME-LENGTH-001"} <= ids


def test_hostile_stray_parentheses_are_read_through():
    # 60000 arrays of stray closing parentheses that can never close: a parse
    # that spent its whole value budget on each one would not finish. The
    # file is read through to its last object and judged like the same file
    # without them.
    objects = {1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>"}
    plain = _lumret.validate_pdf_bytes(pdfbuild.pdf(objects), P.PDF_A_1B)
    for n in range(3, 60003):
        objects[n] = b"[" + b")" * 300 + b"]"
    report = _lumret.validate_pdf_bytes(pdfbuild.pdf(objects), P.PDF_A_1B)
    assert report.document.object_count == 60002
    assert not report.has_operational_failure()
    assert [(f.rule_id, f.message) for f in report.failures] == [(f.rule_id, f.message) for f in plain.failures]
    assert "PDFA1B-INDIRECT-OBJECT-SYNTAX-001" not in {f.rule_id for f in report.failures}


BIG = "4" + "0" * 38 + ".0"  # 4e38, past the PDF/A-2/3 range
NEAR_MAX = "3" + "0" * 38 + ".0"  # 3e38, within it
TINY = "0." + "0" * 38 + "1"  # 1e-39, non-zero below the PDF/A-2/3 minimum
NEAR_MIN = "0." + "0" * 37 + "2"  # 2e-38, above it


@pytest.mark.parametrize("operand, profile, failing", [
    (BIG, P.PDF_A_1B, {"PDFA1B-REAL-RANGE-001"}),
    (TINY, P.PDF_A_1B, set()),
    ("40000.5", P.PDF_A_1B, {"PDFA1B-REAL-RANGE-001"}),
    (BIG, P.PDF_A_2B, {"PDFA2B-REAL-RANGE-001"}),
    ("-" + BIG, P.PDF_A_2B, {"PDFA2B-REAL-RANGE-001"}),
    ("1" + "0" * 400 + ".0", P.PDF_A_2B, {"PDFA2B-REAL-RANGE-001"}),
    (TINY, P.PDF_A_2B, {"PDFA2B-REAL-MINIMUM-001"}),
    ("-" + TINY, P.PDF_A_2U, {"PDFA2U-REAL-MINIMUM-001"}),
    (BIG, P.PDF_A_3B, {"PDFA3B-REAL-RANGE-001"}),
    (TINY, P.PDF_A_3A, {"PDFA3A-REAL-MINIMUM-001"}),
    ("40000.5", P.PDF_A_2B, set()),
    (NEAR_MAX, P.PDF_A_2B, set()),
    (NEAR_MIN, P.PDF_A_2B, set()),
    ("0.0", P.PDF_A_2B, set()),
    (BIG, P.PDF_UA_1, set()),
    (TINY, P.PDF_UA_1, set()),
])
def test_reals_in_content_meet_the_real_limits_of_objects(operand, profile, failing):
    """A real operand fails the rules that the same real fails in an object,
    as a direct operand and inside an array operand alike."""
    real_rules = lambda ids: {i for i in ids if "-REAL-" in i}
    for content in (f"{operand} 0 m 0 0 l S", f"[{operand}] 0 d"):
        assert real_rules(rule_ids(base(content=content), profile)) == failing, content
    assert real_rules(rule_ids(base(extra_objects={20: f"[{operand}]"}), profile)) == failing


@pytest.mark.parametrize("operand, profile, message", [
    (BIG, P.PDF_A_1B, "page 1/m contains real value inf outside the PDF/A-1 range"),
    (BIG, P.PDF_A_2B, "page 1/m contains real value 400000000000000000000000000000000000000 outside the PDF/A-2/3 range"),
    (TINY, P.PDF_A_2B,
     "page 1/m contains real value 0.000000000000000000000000000000000000001 closer to zero than the PDF/A-2/3 minimum"),
])
def test_content_real_findings_name_the_stream_and_operator(operand, profile, message):
    report = _lumret.validate_pdf_bytes(base(content=f"{operand} 0 m 0 0 l S"), profile)
    assert [f.message for f in report.failures if "-REAL-" in f.rule_id] == [message]


# Bytes after the last %%EOF line. Each fixture holds a value or a stream
# that runs on to the end of the file, so that anything reading ahead for
# its end reaches the bytes after the file if it is allowed to.
def _runs_to_the_end(value):
    return pdfbuild.pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>",
                         3: "[<ABC>]", 4: value})


def _stream_whose_length_runs_past_the_end(past, data=b"abc"):
    """A stream without endstream whose /Length ends `past` bytes after the
    file; an object follows it."""
    def build(length):
        return pdfbuild.pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>",
                             3: b"<< /Length %08d >>\nstream\n" % length + data, 4: "<< /A [<ABC>] >>"})
    sized = build(0)
    return build(len(sized) + past - (sized.index(b"stream\n") + 7))


def _signature_covering_the_file():
    """A signature whose /ByteRange ends where the file does."""
    def build(end):
        return pdfbuild.pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>",
                             3: "<< /Type /Sig /ByteRange [0 10 20 %08d] /Contents <00> >>" % end})
    return build(len(build(0)) - 20)


RUNNING_TO_THE_END = {
    "a literal string": _runs_to_the_end("(never closed"),
    "a literal string in an array": _runs_to_the_end("[<ABC> (never closed"),
    "a dictionary": _runs_to_the_end("<< /A <ABC> /B [1 2]"),
    "an array": _runs_to_the_end("[<ABC> 1 2 <<"),
    "a hexadecimal string": _runs_to_the_end("<4142 43"),
    "a name, the last token before the end": _runs_to_the_end("[<ABC> /Name"),
    "a stream whose /Length runs 20 bytes past the end": _stream_whose_length_runs_past_the_end(20),
    "a stream opening a literal string, /Length 44 bytes past the end":
        _stream_whose_length_runs_past_the_end(44, b"(abc"),
    "a stream without endstream, the last object": _runs_to_the_end("<< /Length 3 >>\nstream\nabc"),
    "a signature whose /ByteRange ends where the file does": _signature_covering_the_file(),
}


def _tail(kind, size):
    if kind == "random":
        tail = bytes(random.Random(size).randrange(256) for _ in range(size))
        return tail.replace(b"%%EOF", b"%%EOX")
    # What a reading ahead would take for an end: closing brackets, the end
    # keywords and a cross-reference section, and markers that are almost
    # an end-of-file marker.
    pattern = {"closers": b"\nendstream\n) ] >> > endobj\nxref\n0 1\n0000000000 65535 f \nstartxref\n0\n",
               "almost %%EOF": b"%EOF\n%%EO\n%%E0F\r%%eof\n% %EOF "}[kind]
    return (pattern * (size // len(pattern) + 1))[:size]


def _outcome(data, profile):
    try:
        report = _lumret.validate_pdf_bytes(data, profile)
    except _lumret.ValidationError as error:
        return str(error)
    return [(f.rule_id, f.message) for f in report.failures if "POST-EOF-DATA" not in f.rule_id]


@pytest.mark.parametrize("shape", list(RUNNING_TO_THE_END))
def test_bytes_after_the_last_eof_line_change_nothing_else(shape):
    """Whatever follows the last %%EOF line (20, 44 or 1000 bytes; random,
    closing what the file left open, or almost a marker) is reported as
    being there and read by nothing: the outcome is otherwise the file's
    own."""
    data = RUNNING_TO_THE_END[shape]
    for profile in (P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1):
        plain = _outcome(data, profile)
        for kind in ("random", "closers", "almost %%EOF"):
            for size in (20, 44, 1000):
                assert _outcome(data + _tail(kind, size), profile) == plain, (profile, kind, size)
    assert "PDFA1B-POST-EOF-DATA-001" in rule_ids(data + _tail("closers", 20), P.PDF_A_1B)


# Markers that end nothing. Each row plants "%%EOF" bytes (written @@EOF
# below) where they end no file: in stream data, in a string, in an
# uncompressed embedded file with its own startxref section, in junk after
# the end. The control is the same file with those bytes spelt "%%EOX":
# planting the marker must change no outcome, the end-of-file finding
# included.
def _without_final_marker(data):
    assert data.endswith(b"%%EOF\n")
    return data[:-len(b"%%EOF\n")]


def _embedded_pdf():
    inner = pdfbuild.pdf({1: "<< /Type /Catalog /Pages 2 0 R >>", 2: "<< /Type /Pages /Kids [] /Count 0 >>"})
    return base(catalog_extra="/Names << /EmbeddedFiles << /Names [(inner.pdf) 21 0 R] >> >>",
                extra_objects={20: pdfbuild.stream("/Type /EmbeddedFile", inner.replace(b"%%EOF", b"@@EOF")),
                               21: "<< /Type /Filespec /F (inner.pdf) /EF << /F 20 0 R >> >>"})


def _incremental_update(previous, objects):
    """`objects` appended to `previous` with their own section and /Prev."""
    out = bytearray(previous)
    rows = b""
    for number, body in sorted(objects.items()):
        rows += b"%d 1\n%010d 00000 n \n" % (number, len(out))
        out += b"%d 0 obj\n" % number + pdfbuild._bytes(body) + b"\nendobj\n"
    prev = previous.rindex(b"startxref\n") + len(b"startxref\n")
    prev = int(previous[prev:previous.index(b"\n", prev)])
    xref_at = len(out)
    out += b"xref\n" + rows + b"trailer\n<< /Size 30 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref_at)
    return bytes(out)


def _update_with_a_marker_in_its_stream():
    """The update drops the metadata (which changes the outcome) and holds
    the marker in its content stream."""
    return _incremental_update(base(), {1: "<< /Type /Catalog /Pages 2 0 R >>",
                                        4: pdfbuild.stream("", b"0 0 m\n@@EOF\n10 10 l S\n")})


_PLANTED = {
    "a content comment": base(content=b"0 0 m\n@@EOF is in this comment\n10 10 l S\n"),
    "a string": base(extra_objects={20: "[(@@EOF) (after)]"}),
    "the last stream": base(extra_objects={30: pdfbuild.stream("", b"@@EOF\n")}),
    "an uncompressed embedded PDF": _embedded_pdf(),
    "a PostScript XObject": base(extra_objects={20: pdfbuild.stream(
        "/Type /XObject /Subtype /PS", b"%!PS-Adobe-3.0\n0 0 moveto showpage\n@@EOF\n")}),
    "the stream of an incremental update": _update_with_a_marker_in_its_stream(),
}
# Each row: the file, and for a file without its final marker the same file
# with it, which reads the same revision.
MARKERS_THAT_END_NOTHING = {}
for _where, _data in _PLANTED.items():
    MARKERS_THAT_END_NOTHING[_where + ", the final marker in place"] = (_data, None)
    MARKERS_THAT_END_NOTHING[_where + ", no final marker"] = (_without_final_marker(_data), _data)
_OPEN = _runs_to_the_end("(never closed")
# Junk after the end: the reader stops where it did, but a marker planted
# last is the file's last end-of-file marker, which the end-of-file rule
# judges, so only that finding may differ from the control's.
_JUNK_AFTER_THE_END = {
    "junk closing a startxref section after the end":
        (_OPEN + b") endobj\nxref\n0 1\n0000000000 65535 f \nstartxref\n0\n@@EOF\n", None),
    "junk closing a string after the end, then a marker": (_OPEN + b") endobj\n@@EOF junk\n", None),
    "a second marker after the end": (_OPEN + b"@@EOF\n", None),
}
MARKERS_THAT_END_NOTHING.update(_JUNK_AFTER_THE_END)


def _full_outcome(data, profile):
    try:
        report = _lumret.validate_pdf_bytes(data, profile)
    except _lumret.ValidationError as error:
        return str(error)
    return [(f.rule_id, f.message) for f in report.failures]


@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1], ids=["1b", "2b", "ua1"])
@pytest.mark.parametrize("shape", list(MARKERS_THAT_END_NOTHING))
def test_a_marker_in_data_strings_or_junk_ends_nothing(shape, profile):
    data, with_final_marker = MARKERS_THAT_END_NOTHING[shape]
    planted = data.replace(b"@@EOF", b"%%EOF")
    control = _full_outcome(data.replace(b"@@EOF", b"%%EOX"), profile)
    assert isinstance(control, list), control
    if shape in _JUNK_AFTER_THE_END:
        assert _outcome(planted, profile) == _outcome(data.replace(b"@@EOF", b"%%EOX"), profile)
    else:
        assert _full_outcome(planted, profile) == control
    if with_final_marker:
        # Read whole, as the newest revision, through the same trailer: only
        # the end-of-file finding tells the two apart.
        assert _outcome(planted, profile) == _outcome(with_final_marker.replace(b"@@EOF", b"%%EOF"), profile)


# The end of a file whose last startxref sections are damaged. A complete
# document with /ID, then an update that sets the catalog's /OpenAction to a
# JavaScript action (which every PDF/A profile forbids), with its own
# section, trailer and marker.
def _last_startxref(data):
    at = data.rindex(b"startxref") + len(b"startxref")
    return int(data[at:].split()[0])


def _update_opening_javascript(previous, startxref_shift=0):
    out = bytearray(previous)
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /OpenAction 40 0 R >>",
               40: b"<< /S /JavaScript /JS (app.alert\\(1\\)) >>"}
    rows = b""
    for number, body in sorted(objects.items()):
        rows += b"%d 1\n%010d 00000 n \n" % (number, len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref_at = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n" + rows
    out += (b"trailer\n<< /Size 41 /Root 1 0 R /Prev %d /ID [<0123456789ABCDEF0123456789ABCDEF> "
            b"<0123456789ABCDEF0123456789ABCDEF>] >>\n" % _last_startxref(previous))
    out += b"startxref\n%d\n%%%%EOF\n" % (xref_at + startxref_shift)
    return bytes(out)


def _rules(data, profile):
    return {rule.split("-", 1)[1] for rule, _ in _full_outcome(data, profile)}


@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_A_2B], ids=["1b", "2b"])
@pytest.mark.parametrize("shift, where", [
    (0, "at its section"), (2, "two bytes into it"), (-2, "two bytes before it"), (7, "into its first row"),
    (10**6, "beyond the file"), (-10**3, "into the previous revision's objects"),
])
def test_an_update_whose_startxref_is_wrong_is_never_judged_as_the_revision_before_it(shift, where, profile):
    """An update is never dropped in silence: one whose startxref names no
    section ends the validation with the reader's error at that offset,
    rather than the report of the revision before it."""
    data = _update_opening_javascript(base(), shift)
    if shift == 0:
        assert "ACTION-TYPE-001" in _rules(data, profile)
        return
    outcome = _full_outcome(data, profile)
    assert isinstance(outcome, str), outcome
    assert outcome.startswith("PDF parser rejected the input: ") and str(_last_startxref(data)) in outcome, outcome


def _junk_sections(count, bare=False):
    return b"startxref 123 %%EOF\n" * count + (b"startxref 123\n" if bare else b"")


@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1], ids=["1b", "2b", "ua1"])
@pytest.mark.parametrize("tail", [
    _junk_sections(1), _junk_sections(2), _junk_sections(1, bare=True), _junk_sections(20_000),
    _junk_sections(20_000, bare=True), b"startxref 0 %%EOF\nstartxref 1 %%EOF\nstartxref 99999 %%EOF\n",
], ids=["one", "two", "one and a bare startxref", "twenty thousand", "twenty thousand and a bare startxref",
        "three offsets"])
@pytest.mark.parametrize("document", ["plain", "updated"])
def test_junk_sections_after_the_end_change_only_the_end_findings(document, tail, profile):
    """However many junk startxref sections follow the file, it gets its own
    report: the same rules fail, and data after the last marker is said."""
    data = base() if document == "plain" else _update_opening_javascript(base())
    outcome = _full_outcome(data + tail, profile)
    assert isinstance(outcome, list), outcome
    after_the_end = {"PDFA1B-POST-EOF-DATA-001", "PDFA2B-POST-EOF-DATA-001"}
    assert [f for f in outcome if f[0] not in after_the_end] == _full_outcome(data, profile)
    assert any(f[0] in after_the_end for f in outcome) == (tail.endswith(b"startxref 123\n") and profile != P.PDF_UA_1)


# A section after the end whose startxref names nothing: a table reaching
# its trailer is an update whose offset is wrong, however the file before it
# ended its last line.
_JUNK_UPDATE = b"xref\n0 1\n0000000000 65535 f \ntrailer << /Size 1 >> startxref 999999 %%EOF\n"


@pytest.mark.parametrize("profile", [P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1], ids=["1b", "2b", "ua1"])
@pytest.mark.parametrize("line_end", [b"\n", b"\r\n", b"", b" "],
                         ids=["line feed", "carriage return and line feed", "none", "a space"])
@pytest.mark.parametrize("document", ["plain", "updated"])
def test_a_table_after_the_end_is_an_update_whatever_ends_the_line_before_it(document, line_end, profile):
    data = base() if document == "plain" else _update_opening_javascript(base())
    outcome = _full_outcome(data.removesuffix(b"\n") + line_end + _JUNK_UPDATE, profile)
    assert outcome == "PDF parser rejected the input: cross-reference section beyond the end of the file " \
                      "at offset 999999", outcome


@pytest.mark.parametrize("document", ["plain", "updated"])
@pytest.mark.parametrize("tail", ["the startxref restated", "the startxref restated, with no marker before it"])
def test_a_restated_startxref_reads_the_trailer_it_names(tail, document):
    """A complete file followed by its own startxref again, without a
    marker: the trailer that startxref names, which has /ID, is the one
    judged."""
    data = base() if document == "plain" else _update_opening_javascript(base())
    restated = b"startxref\n%d\n" % _last_startxref(data)
    if "no marker" in tail:
        data = _without_final_marker(data)
    rules = _rules(data + restated, P.PDF_A_2B)
    assert "TRAILER-ID-001" not in rules
    assert "POST-EOF-DATA-001" in rules
    assert ("ACTION-TYPE-001" in rules) == (document == "updated")

"""One work budget per outermost validation: embedded documents nested and
fanned out, and content shared by many pages, end with the budget's error,
named after the pass that ran it out; identical embedded documents are
validated once per run, whatever level embeds them. Bytes the validation
does not read buy neither budget nor memory for parsed values. The fixtures
are small: small limits make a small budget."""
import os
import re
import sys

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import hostile_fixtures  # noqa: E402


def floor(limits: m.SafetyLimits) -> int:
    """Half of the total decoded content allowed plus 64 units for every object allowed."""
    return (limits.max_total_decoded_content_size + 64 * limits.max_object_count) // 2


def assert_exhausted(error: Exception, limits: m.SafetyLimits, data: bytes, passes: str):
    """The budget's error, naming one of `passes`, for a budget of the floor,
    16 units for every byte read, which is at most every byte of the file,
    and what content earned back of its own cost, at most a quarter more
    than the floor."""
    found = re.fullmatch(r"the validation's work budget of (\d+) units is exhausted by " + f"({passes})"
                         r"; raise max_total_decoded_content_size or max_object_count to lift it", str(error))
    assert found, str(error)
    assert floor(limits) <= int(found[1]) <= floor(limits) * 9 // 4 + 16 * len(data), str(error)


def embedding(files: list[bytes], content: bytes = b"0 0 1 1 re f\n", tag: int = 0) -> bytes:
    """A document embedding `files`, each as a compressed embedded-file
    stream; `tag` makes otherwise equal documents differ."""
    objects = {}
    for i, data in enumerate(files):
        objects[100 + 2 * i] = f"<< /Type /Filespec /F (f{i}.pdf) /EF << /F {101 + 2 * i} 0 R >> >>"
        objects[101 + 2 * i] = pdfbuild.stream("/Type /EmbeddedFile /Subtype /application#2Fpdf", data, compress=True)
    return pdfbuild.document(content=content + b"%% %d\n" % tag, extra_objects=objects)


TEXT = b"BT /F1 12 Tf 10 10 Td (work) Tj ET\n"


def fanned_out(levels: int, width: int, content: bytes) -> bytes:
    """Each level embeds `width` distinct documents of the level below: width
    ** levels nested validations of documents that each run `content`."""
    tag = iter(range(1, 10 ** 6))

    def level(below: int) -> bytes:
        if below == 0:
            return embedding([], content, next(tag))
        return embedding([level(below - 1) for _ in range(width)], tag=next(tag))
    return level(levels)


def nested(depth: int, content: bytes) -> bytes:
    """`depth` levels, each embedding the one below and running `content`."""
    data = embedding([], content)
    for i in range(depth):
        data = embedding([data], content, i + 1)
    return data


SMALL = m.SafetyLimits(max_total_decoded_content_size=1 << 18, max_object_count=1000)

# (name, document, limits, passes that may run the budget out)
CASES = [
    ("embedded PDFs nested and fanned out, 512 validations", fanned_out(3, 8, TEXT * 1000), SMALL,
     "content execution|embedded file validation"),
    ("embedded PDFs 8 deep, each running much content", nested(8, TEXT * 4000), SMALL,
     "content execution|embedded file validation"),
    ("100 embedded streams of junk that starts %PDF-",
     embedding([b"%PDF-" + bytes([i]) + b"junk " * 20_000 for i in range(100)]), SMALL, "embedded file validation"),
    ("20 pages sharing one Flate content stream",
     pdfbuild.document(pages=20, content=b"",
                       extra_objects={4: pdfbuild.stream("", TEXT * 6000, compress=True)}),
     SMALL, "content execution"),
] + [
    # Streams whose data a pass decodes only to read a header or take a
    # digest, each unpacking a thousandfold from a few hundred bytes.
    (f"20 distinct streams decoded in full: {kind}",
     hostile_fixtures.distinct_streams_decoded_in_full(kind, streams=20, size=200_000), SMALL, "stream data decoding")
    for kind in ("output_intents", "icc_spaces", "jpx_images", "tint_transforms")
] + [
    ("20 embedded files that unpack past the decoded-size limit",
     hostile_fixtures.embedded_files_past_the_decoded_size_limit(files=20, size=300_000),
     m.SafetyLimits(max_total_decoded_content_size=1 << 18, max_object_count=1000, max_decoded_stream_size=200_000),
     "embedded file validation"),
    ("20 XFA packets that fail to decode after unpacking a thousandfold",
     hostile_fixtures.xfa_packets_failing_after_decoding(packets=20, size=200_000), SMALL, "XFA scanning"),
    # What runs is nothing, or the stored bytes; the filters' first step
    # unpacks 200 KB for each page.
    ("20 content streams behind filter chains", hostile_fixtures.content_behind_filter_chains(pages=20, size=200_000),
     SMALL, "content execution"),
    ("20 content streams behind failing filter chains",
     hostile_fixtures.content_behind_filter_chains(pages=20, size=200_000, failing=True), SMALL, "content execution"),
    # Each listing keeps a record and a part of the joined profile message.
    ("one output intent listed 1,000 times", hostile_fixtures.output_intent_listed_many_times(times=1000, hex_digits=100),
     m.SafetyLimits(max_total_decoded_content_size=1 << 18, max_object_count=100), "output intent reading"),
    # Pages under resources of their own read a shared /Annots array each
    # (160,000 elements), and run each appearance (20,000 runs): every
    # element read and every appearance run is charged.
    ("400 pages of their own resources sharing 400 links",
     hostile_fixtures.pages_sharing_an_array_of_links(pages=400, links=400, own_resources=True), SMALL,
     "content execution|annotation visits"),
    ("200 pages of their own resources sharing 100 appearances",
     hostile_fixtures.pages_sharing_annotations_with_appearances(pages=200, annotations=100, own_resources=True),
     m.SafetyLimits(max_total_decoded_content_size=3_000_000, max_object_count=1000), "content execution"),
]


@pytest.mark.parametrize("data,limits,passes", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_hostile_documents_end_with_the_budget_error(data, limits, passes):
    for profile in (P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1):
        with pytest.raises(m.ValidationError) as info:
            m.validate_pdf_bytes(data, profile, limits)
        assert_exhausted(info.value, limits, data, passes)


def test_each_level_embedding_eight_copies_costs_one_validation_per_profile():
    """Three levels, each embedding 8 copies of the level below: the copies
    are validated once for the whole run, as PDF/A-1b and as PDF/A-2b, so the
    run costs about 4 * 10^6 units (the innermost runs 0.6 * 10^6 a
    validation, and every copy is still decoded) where validating every copy
    would cost 2 * 16 ** 3 times the innermost. Half of that ends it."""
    inner = embedding([], TEXT * 4000)
    for i in range(3):
        inner = embedding([inner] * 8, tag=i + 1)
    enough = m.SafetyLimits(max_total_decoded_content_size=16 << 20, max_object_count=1000)
    report = m.validate_pdf_bytes(inner, P.PDF_A_2B, enough)
    assert "PDFA2B-EMBEDDED-FILE-PDFA-001" in {f.rule_id for f in report.failures}
    short = m.SafetyLimits(max_total_decoded_content_size=4_000_000, max_object_count=1000)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(inner, P.PDF_A_2B, short)
    assert_exhausted(info.value, short, inner, "content execution|embedded file validation")


def test_the_default_budget_is_documented_in_the_error():
    data = pdfbuild.document(pages=20, content=b"",
                             extra_objects={4: pdfbuild.stream("", TEXT * 600, compress=True)})
    assert isinstance(m.validate_pdf_bytes(data, P.PDF_A_1B), m.ValidationReport)
    limits = m.SafetyLimits(max_total_decoded_content_size=len(TEXT) * 600, max_object_count=100)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B, limits)
    assert_exhausted(info.value, limits, data, "content execution")


def test_a_raised_limit_lifts_the_budget():
    """The budget's error names the limits that size a document; raising
    either past its default gets the report (the floor and what each byte
    read buys grow with them)."""
    data = hostile_fixtures.pages_sharing_an_array_of_links(pages=400, links=400, own_resources=True)
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf_bytes(data, P.PDF_A_1B, SMALL)
    assert str(info.value).endswith("; raise max_total_decoded_content_size or max_object_count to lift it")
    defaults = m.SafetyLimits()
    for raised in (m.SafetyLimits(max_total_decoded_content_size=2 * defaults.max_total_decoded_content_size,
                                  max_object_count=SMALL.max_object_count),
                   m.SafetyLimits(max_total_decoded_content_size=SMALL.max_total_decoded_content_size,
                                  max_object_count=2 * defaults.max_object_count)):
        assert isinstance(m.validate_pdf_bytes(data, P.PDF_A_1B, raised), m.ValidationReport)


def padded_after_eof(data: bytes, size: int) -> bytes:
    return data + b"\n" + b"%% pad " * (size // 7)


def updated(data: bytes, objects: dict[int, bytes]) -> bytes:
    """A clean incremental update adding `objects`, which nothing references."""
    previous = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    root = re.findall(rb"/Root\s+(\d+ \d+ R)", data)[-1]
    out = bytearray(data)
    offsets = {}
    for number, body in sorted(objects.items()):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n"
    for number, offset in offsets.items():
        out += b"%d 1\n%010d 00000 n \n" % (number, offset)
    out += b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        max(objects) + 1, root, previous, xref)
    return bytes(out)


def comments_in_catalog(data: bytes, size: int) -> bytes:
    """The catalog rewritten by a clean update with `size` bytes of comment
    lines inside its dictionary: read, but parsed into nothing."""
    number = int(re.findall(rb"/Root\s+(\d+) \d+ R", data)[-1])
    catalog = re.findall(rb"\n%d 0 obj\s*(<<.*?>>)\s*endobj" % number, data, re.S)[-1]
    line = b"% " + b"c" * 78 + b"\n"
    return updated(data, {number: catalog.replace(b"<<", b"<<\n" + line * (size // len(line)), 1)})


PADDINGS = [
    ("1 MB after the last end-of-file marker", lambda data: padded_after_eof(data, 1_000_000)),
    ("a 1 MB stream that nothing references, in an update",
     lambda data: updated(data, {900: pdfbuild.stream("", b"q Q " * 250_000)})),
    ("a 1 MB string that nothing references, in an update",
     lambda data: updated(data, {900: b"(" + b"x" * 1_000_000 + b")"})),
    ("1 MB of comments inside the catalog, rewritten in an update", lambda data: comments_in_catalog(data, 1_000_000)),
]


@pytest.mark.parametrize("pad", [p[1] for p in PADDINGS], ids=[p[0] for p in PADDINGS])
def test_bytes_nothing_reads_buy_no_budget(pad):
    """Content shared by 20 pages runs the budget out; padding that would buy
    32 million units if the file's length sized the budget leaves the budget
    granted, and so the error, as it was."""
    data = CASES[3][1]
    for profile in (P.PDF_A_1B, P.PDF_A_2U, P.PDF_UA_1):
        with pytest.raises(m.ValidationError) as plain:
            m.validate_pdf_bytes(data, profile, SMALL)
        with pytest.raises(m.ValidationError) as padded:
            m.validate_pdf_bytes(pad(data), profile, SMALL)
        assert str(padded.value) == str(plain.value)


@pytest.mark.parametrize("padding", [None, *hostile_fixtures.PADDING_SHAPES])
def test_cheap_tokens_buy_no_work_for_other_content(padding):
    """4,000 uses of an empty form, Flate-compressed, run the budget out; 150 KB
    of stored tokens that cost next to nothing to run (q Q pairs, bare
    numbers, one string inside BX ... EX) before them pay for their own
    running and no more, so the padded page ends as the unpadded one does.
    Tokens earning by their bytes alone would buy the forms 1.5 million units."""
    data = hostile_fixtures.empty_forms_after_cheap_padding(padding, size=150_000, uses=4_000)
    for profile in (P.PDF_A_1B, P.PDF_A_2U, P.PDF_UA_1):
        with pytest.raises(m.ValidationError) as info:
            m.validate_pdf_bytes(data, profile, SMALL)
        assert_exhausted(info.value, SMALL, data, "content execution")


def test_bytes_nothing_reads_buy_no_memory_for_parsed_values():
    """Five million zeros from a small object stream take more than the 64 MiB
    floor: padding after the end of the file leaves the allowance, and so
    the error, as it was, and so does a stream that nothing references,
    whatever the size of its data (1 MB or 9 MB), and so do comments inside
    the catalog."""
    data = hostile_fixtures.array_of_zeros_in_an_object_stream(zeros=5_000_000)

    def error(variant: bytes) -> str:
        with pytest.raises(m.ValidationError) as info:
            m.validate_pdf_bytes(variant, P.PDF_A_1B)
        assert str(info.value).startswith("parsed PDF objects exceed the memory limit of "), str(info.value)
        return str(info.value)

    assert error(padded_after_eof(data, 4_000_000)) == error(data)
    assert (error(updated(data, {900: pdfbuild.stream("", b"q Q " * 2_250_000)}))
            == error(updated(data, {900: pdfbuild.stream("", b"q Q " * 250_000)})))
    assert error(comments_in_catalog(data, 4_000_000)) == error(data)


# What many objects share costs its distinct objects: pages that share one
# /Annots array and their resources replay its appearances, and name-tree
# nodes and structure elements reached along many paths are walked below
# them at most twice. A budget that a walk per page or per path would run
# out leaves these their reports.
SHARED = [
    ("300 pages sharing 300 annotations with appearances",
     hostile_fixtures.pages_sharing_annotations_with_appearances(pages=300, annotations=300)),
    ("a name tree of 30 levels whose nodes share their kids",
     hostile_fixtures.embedded_files_tree_sharing_kids(levels=30)),
    ("a structure tree of 30 levels whose elements share their kids",
     hostile_fixtures.structure_tree_sharing_kids(levels=30)),
]


@pytest.mark.parametrize("data", [c[1] for c in SHARED], ids=[c[0] for c in SHARED])
def test_what_many_objects_share_costs_its_distinct_objects(data):
    for profile in (P.PDF_A_1B, P.PDF_A_2B, P.PDF_A_2U, P.PDF_UA_1):
        report = m.validate_pdf_bytes(data, profile, SMALL)
        assert report.failures


def test_a_raised_object_count_gives_shared_kids_in_many_contexts_their_report():
    """Divs on pages of their own share one /K of Spans, each Span met under
    every Div in a context of its own (the structure fixture at a hundredth
    of its size). The object count raised 4 times still leaves the walk past
    the budget; raised 16 times it buys the report that limits of ample
    room give, finding for finding, whatever the walk remembered on the way."""
    data = hostile_fixtures.parents_on_distinct_pages_sharing_kids(parents=100, kids=100)

    def raised(times: int) -> m.SafetyLimits:
        return m.SafetyLimits(max_total_decoded_content_size=SMALL.max_total_decoded_content_size,
                              max_object_count=times * SMALL.max_object_count)
    for profile in (P.PDF_A_2A, P.PDF_UA_1):
        for times in (1, 4):
            with pytest.raises(m.ValidationError) as info:
                m.validate_pdf_bytes(data, profile, raised(times))
            assert_exhausted(info.value, raised(times), data, "structure tree visits")
        report, ample = m.validate_pdf_bytes(data, profile, raised(16)), m.validate_pdf_bytes(data, profile)
        assert report.failures
        assert (str(report), report.to_json()) == (str(ample), ample.to_json())


def chain(first: int, count: int, node) -> dict[int, str]:
    """Objects first, first + 1, ... each naming the next through `node`;
    the last names none."""
    return {first + i: node(first + i + 1 if i + 1 < count else None) for i in range(count)}


def name_tree(deep_only: bool, below: int = 6) -> bytes:
    """An EmbeddedFiles tree whose node 101 heads a chain of `below` nodes
    ending in a leaf; the root lists 101 twice (at depth 1) and a path of
    two nodes that lists it again (at depth 3); `deep_only`: only that path."""
    objects = chain(101, below + 1, lambda kid: f"<< /Kids [{kid} 0 R] >>" if kid else
                    "<< /Names [(a) 8 0 R] >>")
    objects.update({
        8: "<< /Type /Filespec /F (a.txt) /UF () >>",
        300: f"<< /Kids [{'' if deep_only else '101 0 R 101 0 R '}301 0 R] >>",
        301: "<< /Kids [302 0 R] >>",
        302: "<< /Kids [101 0 R] >>",
    })
    return pdfbuild.document(extra_objects=objects, catalog_extra="/Names << /EmbeddedFiles 300 0 R >>")


def structure_tree(deep_only: bool, below: int = 6) -> bytes:
    """A structure tree whose element 101 heads a chain of `below` elements;
    the root lists 101 twice and a path of two elements that lists it again."""
    objects = chain(101, below + 1, lambda kid: f"<< /S /Div /P 5 0 R /K [{kid} 0 R] >>" if kid else
                    "<< /S /P /P 5 0 R >>")
    objects.update({
        5: f"<< /Type /StructTreeRoot /K [{'' if deep_only else '101 0 R 101 0 R '}301 0 R] >>",
        301: "<< /S /Div /P 5 0 R /K [302 0 R] >>",
        302: "<< /S /Div /P 5 0 R /K [101 0 R] >>",
    })
    return hostile_fixtures.tagged(objects, 5)


@pytest.mark.parametrize("tree", [name_tree, structure_tree])
def test_a_walk_met_again_deeper_fails_where_the_deeper_path_alone_does(tree):
    """A node met a second time, below another parent and deeper than the
    first, is not walked again; the depth limit still fails it exactly where
    the deeper path alone fails."""
    outcomes = set()
    for depth in range(8, 24):
        limits = m.SafetyLimits(max_reference_depth=depth)

        def outcome(data: bytes) -> str:
            try:
                m.validate_pdf_bytes(data, P.PDF_UA_1, limits)
            except m.ValidationError as error:
                return str(error)
            return "report"

        shared = outcome(tree(deep_only=False))
        assert shared == outcome(tree(deep_only=True)), depth
        outcomes.add(shared == "report")
    assert outcomes == {True, False}

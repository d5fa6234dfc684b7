"""The surface of the _lumret module: names, classes, members, records,
argument binding and conversion, and their exact messages."""
import gc
import operator
import pathlib
import struct
import sys
import weakref

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile
C = m.FailureCategory

U64_MAX = 2**64 - 1


def siphash13(data: bytes) -> int:
    """SipHash-1-3 with both keys 0, as a signed Python hash."""
    mask = U64_MAX

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def sipround():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16); v[3] ^= v[2]
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21); v[3] ^= v[0]
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)

    whole = len(data) - len(data) % 8
    for i in range(0, whole, 8):
        word = int.from_bytes(data[i:i + 8], "little")
        v[3] ^= word; sipround(); v[0] ^= word
    last = (len(data) << 56) | int.from_bytes(data[whole:], "little")
    v[3] ^= last; sipround(); v[0] ^= last
    v[2] ^= 0xFF
    sipround(); sipround(); sipround()
    h = v[0] ^ v[1] ^ v[2] ^ v[3]
    if h >= 2**64 - 2:
        return -2
    return h - 2**64 if h >= 2**63 else h


# ---------------------------------------------------------------------------
# Module

ALL = ["ValidationError", "ValidationProfile", "FailureCategory", "SafetyLimits", "PdfObjectId",
       "ValidationFailure", "ValidationCounts", "PdfDocument", "ComplianceResult", "ValidationReport",
       "is_pdf_compliant", "is_pdf_compliant_bytes", "validate_pdf", "validate_pdf_bytes",
       "validate_pdf_profiles", "validate_pdf_bytes_profiles"]
CLASSES = ALL[1:10]
FUNCTIONS = ALL[10:]


def test_all_lists_the_names_in_order():
    assert m.__all__ == ALL
    for name in ALL:
        assert hasattr(m, name)
    assert m.__doc__ == ""


def test_validation_error_type():
    assert m.ValidationError.__mro__ == (m.ValidationError, Exception, BaseException, object)
    assert m.ValidationError.__module__ == "_lumret"
    assert m.ValidationError.__name__ == "ValidationError"
    assert m.ValidationError.__doc__ is None


@pytest.mark.parametrize("name", CLASSES)
def test_classes_are_closed_heap_types(name):
    cls = getattr(m, name)
    assert cls.__module__ == "builtins"
    assert cls.__qualname__ == name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    if name != "SafetyLimits":
        with pytest.raises(TypeError):
            cls()
        assert cls.__doc__ is None


@pytest.mark.parametrize("name,signature", [
    ("validate_pdf", "(path, profile=None, limits=None, *, default_profile=None)"),
    ("is_pdf_compliant", "(path, profile=None, limits=None, *, default_profile=None)"),
    ("validate_pdf_bytes", "(data, profile=None, limits=None, *, default_profile=None)"),
    ("is_pdf_compliant_bytes", "(data, profile=None, limits=None, *, default_profile=None)"),
    ("validate_pdf_profiles", "(path, profiles=None, limits=None, *, default_profile=None)"),
    ("validate_pdf_bytes_profiles", "(data, profiles=None, limits=None, *, default_profile=None)"),
])
def test_function_signatures(name, signature):
    f = getattr(m, name)
    assert f.__text_signature__ == signature
    assert f.__doc__ is None
    assert f.__module__ == "_lumret"
    assert f.__name__ == name


def test_instances_have_no_dict_and_no_weakref():
    for obj in (P.PDF_A_1B, C.PARSER, m.SafetyLimits()):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(obj)
        with pytest.raises(AttributeError):
            obj.other = 1


# ---------------------------------------------------------------------------
# Enumerations

PROFILES = ["PDF_A_1B", "PDF_A_1A", "PDF_A_2B", "PDF_A_2A", "PDF_A_2U", "PDF_A_3B", "PDF_A_3A",
            "PDF_A_3U", "PDF_A_4", "PDF_A_4E", "PDF_A_4F", "PDF_UA_1", "PDF_UA_2"]
CATEGORIES = ["OPERATIONAL", "PARSER", "METADATA", "CONFORMANCE"]
MEMBERS = [(P, "ValidationProfile", n, a) for n, a in enumerate(PROFILES)] + \
          [(C, "FailureCategory", n, a) for n, a in enumerate(CATEGORIES)]


@pytest.mark.parametrize("cls,cls_name,number,attribute", MEMBERS)
def test_member(cls, cls_name, number, attribute):
    member = getattr(cls, attribute)
    assert type(member) is cls
    assert int(member) == number
    assert repr(member) == str(member) == f"{cls_name}.{attribute}"
    assert hash(member) == siphash13(struct.pack("<Q", number))
    assert member == member and not (member != member)
    assert bool(member) is True
    assert getattr(cls, attribute) is member


def test_member_comparisons():
    assert P.PDF_A_1B != P.PDF_A_1A
    assert P.PDF_A_1B != 0 and not (P.PDF_A_1B == 0)
    assert P.PDF_A_1B != C.OPERATIONAL
    assert hash(P.PDF_A_1B) == hash(C.OPERATIONAL)
    for op in (operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(P.PDF_A_1B, P.PDF_A_1A)
    with pytest.raises(TypeError):
        operator.index(P.PDF_UA_1)
    with pytest.raises(TypeError):
        [0, 1][C.PARSER]
    assert len({getattr(P, a) for a in PROFILES}) == 13
    assert {P.PDF_A_2U: 1}[P.PDF_A_2U] == 1
    for cls in (P, C):
        with pytest.raises(TypeError):
            cls(0)
        with pytest.raises(TypeError):
            iter(cls)
    with pytest.raises(AttributeError):
        P.PDF_A_1B.value
    with pytest.raises(AttributeError):
        P.PDF_A_1B.name


def test_class_attributes_are_read_only():
    with pytest.raises(TypeError):
        P.PDF_A_1B = P.PDF_A_1A
    with pytest.raises(TypeError):
        m.SafetyLimits.DEFAULT_MAX_INPUT_SIZE = 1


# ---------------------------------------------------------------------------
# SafetyLimits

FIELDS = ["max_input_size", "max_decoded_stream_size", "max_total_decoded_content_size",
          "max_object_count", "max_reference_depth", "max_xref_revisions"]
DEFAULTS = [268435456, 33554432, 268435456, 1000000, 256, 1024]


def test_safety_limits_defaults_and_repr():
    limits = m.SafetyLimits()
    assert [getattr(limits, f) for f in FIELDS] == DEFAULTS
    assert repr(limits) == (
        "SafetyLimits(max_input_size=268435456, max_decoded_stream_size=33554432, "
        "max_total_decoded_content_size=268435456, max_object_count=1000000, "
        "max_reference_depth=256, max_xref_revisions=1024)")
    for field, default in zip(FIELDS, DEFAULTS):
        attribute = "DEFAULT_" + field.upper()
        assert getattr(m.SafetyLimits, attribute) == default
        assert getattr(limits, attribute) == default
        assert type(getattr(m.SafetyLimits, attribute)) is int
    assert m.SafetyLimits.__text_signature__ == (
        "(*, max_input_size=None, max_decoded_stream_size=None, max_total_decoded_content_size=None, "
        "max_object_count=None, max_reference_depth=None, max_xref_revisions=None)")
    assert m.SafetyLimits.__doc__ == ""


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("value,stored", [
    (None, None), (0, 0), (True, 1), (False, 0), (U64_MAX, U64_MAX), (Index(7), 7), (12, 12),
])
@pytest.mark.parametrize("field", FIELDS)
def test_safety_limits_accepted_values(field, value, stored):
    limits = m.SafetyLimits(**{field: value})
    expected = DEFAULTS[FIELDS.index(field)] if stored is None else stored
    assert getattr(limits, field) == expected
    assert type(getattr(limits, field)) is int
    for other, default in zip(FIELDS, DEFAULTS):
        if other != field:
            assert getattr(limits, other) == default


BAD_VALUES = [
    (1.5, TypeError, "'float' object cannot be interpreted as an integer"),
    ("1", TypeError, "'str' object cannot be interpreted as an integer"),
    (-1, OverflowError, None),
    (2**64, OverflowError, None),
    (Index(-3), OverflowError, None),
]


@pytest.mark.parametrize("value,error,message", BAD_VALUES)
@pytest.mark.parametrize("field", FIELDS)
def test_safety_limits_refused_values(field, value, error, message):
    with pytest.raises(error) as info:
        m.SafetyLimits(**{field: value})
    assert info.value.__notes__ == [f"while processing '{field}'"]
    if message:
        assert str(info.value) == message
    limits = m.SafetyLimits()
    with pytest.raises(error) as info:
        setattr(limits, field, value)
    assert info.value.__notes__ == [f"while processing '{field}'"]
    assert getattr(limits, field) == DEFAULTS[FIELDS.index(field)]


def test_safety_limits_binding_errors():
    cases = [
        (lambda: m.SafetyLimits(1), "SafetyLimits.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: m.SafetyLimits(1, 2), "SafetyLimits.__new__() takes 0 positional arguments but 2 were given"),
        (lambda: m.SafetyLimits(max_depth=3),
         "SafetyLimits.__new__() got an unexpected keyword argument 'max_depth'"),
        (lambda: m.SafetyLimits(1, max_depth=3),
         "SafetyLimits.__new__() takes 0 positional arguments but 1 was given"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message
        assert not getattr(info.value, "__notes__", None)


def test_safety_limits_first_bad_keyword_in_declared_order():
    with pytest.raises(TypeError) as info:
        m.SafetyLimits(max_xref_revisions="x", max_object_count=1.5)
    assert info.value.__notes__ == ["while processing 'max_object_count'"]


def test_safety_limits_setters():
    limits = m.SafetyLimits(max_reference_depth=0)
    assert limits.max_reference_depth == 0
    limits.max_xref_revisions = 5
    assert limits.max_xref_revisions == 5
    limits.max_input_size = Index(9)
    assert limits.max_input_size == 9
    with pytest.raises(AttributeError) as info:
        del limits.max_xref_revisions
    assert str(info.value) == "property has no deleter"
    with pytest.raises(TypeError) as info:
        limits.max_object_count = None
    assert info.value.__notes__ == ["while processing 'max_object_count'"]
    with pytest.raises(AttributeError):
        limits.max_depth = 3


# ---------------------------------------------------------------------------
# Argument binding and conversion of the four functions

PATH_FUNCTIONS = [m.validate_pdf, m.is_pdf_compliant]
BYTES_FUNCTIONS = [m.validate_pdf_bytes, m.is_pdf_compliant_bytes]


def first_name(f):
    return "path" if f in PATH_FUNCTIONS else "data"


@pytest.mark.parametrize("f", PATH_FUNCTIONS + BYTES_FUNCTIONS, ids=lambda f: f.__name__)
def test_binding_errors(f):
    name = f.__name__
    first = first_name(f)
    cases = [
        ((), {}, f"{name}() missing 1 required positional argument: '{first}'"),
        ((), {"profile": None}, f"{name}() missing 1 required positional argument: '{first}'"),
        ((1, 2, 3, 4), {}, f"{name}() takes from 1 to 3 positional arguments but 4 were given"),
        ((1, 2, 3, 4, 5), {}, f"{name}() takes from 1 to 3 positional arguments but 5 were given"),
        ((b"",), {"strict": True}, f"{name}() got an unexpected keyword argument 'strict'"),
        ((b"", None), {"profile": None}, f"{name}() got multiple values for argument 'profile'"),
        ((b"",), {first: b""}, f"{name}() got multiple values for argument '{first}'"),
    ]
    for args, kwargs, message in cases:
        with pytest.raises(TypeError) as info:
            f(*args, **kwargs)
        assert str(info.value) == message
        assert not getattr(info.value, "__notes__", None)


class BadPath:
    def __fspath__(self):
        raise ValueError("no path here")


class BytesPath:
    def __fspath__(self):
        return b"/tmp/x.pdf"


class SubBytes(bytes):
    pass


CONVERSION_ERRORS = [
    # (function, args, exception, message or None, parameter named by the note)
    (m.validate_pdf, (b"/tmp/x.pdf",), TypeError, "'bytes' object is not an instance of 'str'", "path"),
    (m.is_pdf_compliant, (BytesPath(),), TypeError, "'bytes' object is not an instance of 'str'", "path"),
    (m.validate_pdf, (None,), TypeError, "expected str, bytes or os.PathLike object, not NoneType", "path"),
    (m.validate_pdf, (1,), TypeError, "expected str, bytes or os.PathLike object, not int", "path"),
    (m.validate_pdf, (BadPath(),), ValueError, "no path here", "path"),
    (m.validate_pdf, ("a\ud800b",), UnicodeEncodeError, None, "path"),
    (m.validate_pdf_bytes, (bytearray(b"%PDF"),), TypeError,
     "'bytearray' object is not an instance of 'bytes'", "data"),
    (m.is_pdf_compliant_bytes, (memoryview(b"%PDF"),), TypeError,
     "'memoryview' object is not an instance of 'bytes'", "data"),
    (m.validate_pdf_bytes, ("text",), TypeError, "'str' object is not an instance of 'bytes'", "data"),
    (m.validate_pdf, ("/nonexistent/x.pdf", 1), TypeError,
     "'int' object is not an instance of 'ValidationProfile'", "profile"),
    (m.validate_pdf, ("/nonexistent/x.pdf", "1b"), TypeError,
     "'str' object is not an instance of 'ValidationProfile'", "profile"),
    (m.validate_pdf_bytes, (b"", C.PARSER), TypeError,
     "'FailureCategory' object is not an instance of 'ValidationProfile'", "profile"),
    (m.validate_pdf, ("/nonexistent/x.pdf", None, {}), TypeError,
     "'dict' object is not an instance of 'SafetyLimits'", "limits"),
    (m.is_pdf_compliant_bytes, (b"", P.PDF_A_1B, P.PDF_A_1B), TypeError,
     "'ValidationProfile' object is not an instance of 'SafetyLimits'", "limits"),
    # Only the first failing conversion is reported.
    (m.validate_pdf, (b"bad", 1, 2), TypeError, "'bytes' object is not an instance of 'str'", "path"),
    (m.validate_pdf_bytes, (b"", 1, 2), TypeError,
     "'int' object is not an instance of 'ValidationProfile'", "profile"),
]


@pytest.mark.parametrize("f,args,error,message,parameter", CONVERSION_ERRORS)
def test_conversion_errors(f, args, error, message, parameter):
    with pytest.raises(error) as info:
        f(*args)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{parameter}'"]


def test_fspath_surrogate_escapes_reach_the_file_system(tmp_path):
    # A lone surrogate from the escape range stands for one undecodable byte.
    name = "x\udcff.pdf"
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf(str(tmp_path / name), P.PDF_A_1B)
    assert str(info.value) == "could not read input: No such file or directory (os error 2)"


def test_bytes_subclass_and_empty_bytes_reach_the_engine():
    data = pdfbuild.document()
    report = m.validate_pdf_bytes(SubBytes(data), P.PDF_A_1B)
    assert isinstance(report, m.ValidationReport)
    try:
        m.validate_pdf_bytes(b"", P.PDF_A_1B)
    except m.ValidationError:
        pass


def test_path_forms_agree(tmp_path):
    path = tmp_path / "doc.pdf"
    path.write_bytes(pdfbuild.document())
    reports = [
        m.validate_pdf(str(path), P.PDF_A_1B),
        m.validate_pdf(path=str(path), profile=P.PDF_A_1B),
        m.validate_pdf(pathlib.Path(path), P.PDF_A_1B, None),
        m.validate_pdf(str(path), profile=P.PDF_A_1B, limits=None),
        m.validate_pdf(str(path), P.PDF_A_1B, m.SafetyLimits()),
    ]
    assert len({(str(r), r.to_json()) for r in reports}) == 1
    results = [
        m.is_pdf_compliant(str(path), P.PDF_A_1B),
        m.is_pdf_compliant(pathlib.Path(path), profile=P.PDF_A_1B, limits=None),
        m.is_pdf_compliant_bytes(path.read_bytes(), P.PDF_A_1B),
    ]
    assert results[0] == results[1] == results[2]


# ---------------------------------------------------------------------------
# Errors of the engine, reached through the public functions

def expect_error(call, message):
    with pytest.raises(m.ValidationError) as info:
        call()
    assert type(info.value) is m.ValidationError
    assert info.value.args == (message,)
    assert str(info.value) == message
    return info.value


@pytest.mark.parametrize("attribute,display", [
    ("PDF_A_4", "PDF/A-4"), ("PDF_A_4E", "PDF/A-4e"), ("PDF_A_4F", "PDF/A-4f"), ("PDF_UA_2", "PDF/UA-2")])
@pytest.mark.parametrize("f", PATH_FUNCTIONS + BYTES_FUNCTIONS, ids=lambda f: f.__name__)
def test_unimplemented_profiles_are_refused_before_reading(f, attribute, display):
    first = "/nonexistent/dir/x.pdf" if f in PATH_FUNCTIONS else b"not a pdf"
    expect_error(lambda: f(first, getattr(P, attribute)), f"validation profile {display} is not implemented yet")


@pytest.mark.parametrize("f", PATH_FUNCTIONS, ids=lambda f: f.__name__)
def test_file_errors(f, tmp_path):
    expect_error(lambda: f(str(tmp_path / "missing.pdf"), P.PDF_A_1B),
                 "could not read input: No such file or directory (os error 2)")
    expect_error(lambda: f(str(tmp_path), P.PDF_A_1B), "could not read input: Is a directory (os error 21)")


@pytest.mark.parametrize("f", PATH_FUNCTIONS + BYTES_FUNCTIONS, ids=lambda f: f.__name__)
def test_input_size_limit(f, tmp_path):
    data = pdfbuild.document()
    path = tmp_path / "doc.pdf"
    path.write_bytes(data)
    first = str(path) if f in PATH_FUNCTIONS else data
    n = len(data)
    expect_error(lambda: f(first, P.PDF_A_1B, m.SafetyLimits(max_input_size=n - 1)),
                 f"input is {n} bytes, exceeding the {n - 1}-byte limit")
    f(first, P.PDF_A_1B, m.SafetyLimits(max_input_size=n))


@pytest.mark.parametrize("f", BYTES_FUNCTIONS, ids=lambda f: f.__name__)
def test_errors_of_loading(f):
    doc = pdfbuild.document()
    error = expect_error_prefix(lambda: f(b"%PDF-1.4\nnothing else\n", P.PDF_A_1B),
                                "PDF parser rejected the input: ")
    assert len(str(error)) > len("PDF parser rejected the input: ")
    expect_error(lambda: f(doc, P.PDF_A_1B, m.SafetyLimits(max_object_count=1)),
                 "PDF contains 4 objects, exceeding the 1-object limit")
    expect_error(lambda: f(doc, P.PDF_A_1B, m.SafetyLimits(max_reference_depth=0)),
                 "reference chain exceeds the configured depth of 0")
    big_xmp = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B"))
    expect_error_prefix(lambda: f(big_xmp, P.PDF_A_1B, m.SafetyLimits(max_decoded_stream_size=10)),
                        "XMP metadata stream exceeds the decoded-size limit: ")


def test_reference_cycle_in_the_page_tree():
    # /Pages refers to itself through its only kid.
    data = pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
    })
    expect_error(lambda: m.validate_pdf_bytes(data, P.PDF_A_1B),
                 "reference chain exceeds the configured depth of 256")


def test_page_tree_node_without_type():
    data = pdfbuild.pdf({
        1: "<< /Type /Catalog /Pages 2 0 R >>",
        2: "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: "<< /MediaBox [0 0 10 10] >>",
    })
    expect_error_prefix(lambda: m.validate_pdf_bytes(data, P.PDF_A_1B),
                        "required object has an unexpected type: ")


def expect_error_prefix(call, prefix):
    with pytest.raises(m.ValidationError) as info:
        call()
    assert str(info.value).startswith(prefix), str(info.value)
    assert len(info.value.args) == 1
    return info.value


@pytest.mark.parametrize("f", BYTES_FUNCTIONS, ids=lambda f: f.__name__)
def test_profile_declaration_errors(f):
    expect_error(lambda: f(pdfbuild.document()),
                 "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile")
    lower = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="b"))
    expect_error(lambda: f(lower),
                 'document has an invalid validation profile declaration: pdfaid:part 1 and pdfaid:conformance '
                 'Some("b") do not identify a known PDF/A profile')
    both = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B", ua_part="1"))
    expect_error(lambda: f(both),
                 "document has an invalid validation profile declaration: both PDF/A and PDF/UA identification "
                 "schemas are present")
    part4 = pdfbuild.document(metadata=pdfbuild.xmp(part="4"))
    expect_error(lambda: f(part4), "validation profile PDF/A-4 is not implemented yet")


def test_compliance_result_uses_the_declared_profile():
    data = pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="U"))
    result = m.is_pdf_compliant_bytes(data)
    assert result.profile is P.PDF_A_2U
    report = m.validate_pdf_bytes(data)
    assert report.profile is P.PDF_A_2U


# ---------------------------------------------------------------------------
# ComplianceResult

def test_compliance_result():
    data = pdfbuild.document()
    a = m.is_pdf_compliant_bytes(data, P.PDF_A_2B)
    b = m.is_pdf_compliant_bytes(data, P.PDF_A_2B)
    c = m.is_pdf_compliant_bytes(data, P.PDF_A_1B)
    assert type(a) is m.ComplianceResult
    assert a is not b and a == b and not (a != b)
    assert hash(a) == hash(b) == siphash13(struct.pack("<Q", 2) + bytes([a.is_compliant]))
    assert a != c
    assert (a == (P.PDF_A_2B, a.is_compliant)) is False
    with pytest.raises(TypeError):
        a < b
    assert a.profile is P.PDF_A_2B
    assert type(a.is_compliant) is bool
    assert repr(a) == f"ComplianceResult(profile=PdfA2b, is_compliant={str(a.is_compliant).lower()})"
    with pytest.raises(AttributeError):
        a.is_compliant = True


# ---------------------------------------------------------------------------
# Records seen through a report

def test_report_properties_are_fresh_views():
    report = m.validate_pdf_bytes(pdfbuild.document(pages=3), P.PDF_A_2B)
    assert type(report) is m.ValidationReport
    assert report.profile is P.PDF_A_2B
    assert report.preliminary is False
    assert type(report.is_compliant) is bool
    first, second = report.failures, report.failures
    assert type(first) is list and first is not second and len(first) == len(second)
    for a, b in zip(first, second):
        assert a is not b and a.rule_id == b.rule_id and a.message == b.message
    assert report.checks is not report.checks
    doc1, doc2 = report.document, report.document
    assert type(doc1) is m.PdfDocument and doc1 is not doc2
    assert (doc1.version, doc1.encrypted, doc1.page_count, doc1.object_count) == \
           (doc2.version, doc2.encrypted, doc2.page_count, doc2.object_count)
    assert doc1.version == "1.4" and doc1.encrypted is False and doc1.page_count == 3
    assert repr(doc1) == f'PdfDocument(version="1.4", encrypted=false, page_count=3, ' \
                         f'object_count={doc1.object_count})'
    counts = report.checks
    assert counts.total == 144
    assert counts.failed == len(first)
    assert counts.passed == max(0, counts.total - counts.failed)
    assert repr(counts) == f"ValidationCounts(total=144, passed={counts.passed}, failed={counts.failed})"
    assert repr(report) == (f"ValidationReport(profile=PdfA2b, is_compliant="
                            f"{str(report.is_compliant).lower()}, failures={len(first)})")
    for name in ("profile", "is_compliant", "preliminary", "checks", "document", "failures"):
        with pytest.raises(AttributeError):
            setattr(report, name, None)
        with pytest.raises(AttributeError):
            delattr(report, name)
    for method in ("has_operational_failure", "exit_code", "to_json"):
        assert getattr(m.ValidationReport, method).__text_signature__ == "($self)"
        assert getattr(m.ValidationReport, method).__doc__ is None
        with pytest.raises(TypeError):
            getattr(report, method)(1)


def test_report_owns_its_data_after_the_call():
    report = m.validate_pdf_bytes(pdfbuild.document(), P.PDF_UA_1)
    gc.collect()
    text = str(report)
    assert text.startswith("Preliminary PDF/A validation\nProfile: PDF/UA-1\n")
    assert sys.getrefcount(P.PDF_UA_1) > 2


def test_subinterpreters_are_refused():
    interpreters = pytest.importorskip("concurrent.interpreters")
    interp = interpreters.create()
    try:
        with pytest.raises(interpreters.ExecutionFailed) as info:
            interp.exec("import sys; sys.path[:0] = %r; import _lumret" % (sys.path,))
        assert "ImportError" in str(info.value)
    finally:
        interp.close()


REIMPORT = """
import importlib, sys
import _lumret as first
member = first.ValidationProfile.PDF_A_1B
category = first.FailureCategory.CONFORMANCE
limits = first.SafetyLimits(max_object_count=10)
error = first.ValidationError
del sys.modules["_lumret"]
second = importlib.import_module("_lumret")
assert second is not first
classes = [name for name in first.__all__ if isinstance(getattr(first, name), type)]
assert "ValidationError" in classes and "ValidationProfile" in classes, classes
for name in classes:
    assert getattr(second, name) is getattr(first, name), name
assert second.ValidationProfile.PDF_A_1B is member
assert second.FailureCategory.CONFORMANCE is category
result = second.is_pdf_compliant_bytes(DATA, member, limits)
assert result.profile is member, result
try:
    second.validate_pdf_bytes(b"not a PDF", member)
except error as caught:
    assert type(caught) is second.ValidationError
else:
    raise AssertionError("no error")
del first
import gc; gc.collect()
assert second.validate_pdf_bytes(DATA, member).profile is member
print("ok")
"""


def test_classes_outlive_a_reimport():
    # A fresh interpreter, so that the import of this test session stays as it is.
    import subprocess
    data = pdfbuild.document(trailer="/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>")
    script = "DATA = %r\n%s" % (data, REIMPORT)
    env = {"PYTHONPATH": ":".join(p for p in sys.path if p)}
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    assert (result.returncode, result.stdout, result.stderr) == (0, "ok\n", "")


def test_no_reference_leaks_on_shared_members():
    data = pdfbuild.document(trailer="/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>")

    def churn():
        for _ in range(50):
            report = m.validate_pdf_bytes(data, P.PDF_A_3B)
            report.profile, report.failures, report.checks, report.document, repr(report), str(report)
            for f in report.failures:
                f.category, f.object_id, repr(f)
            result = m.is_pdf_compliant_bytes(data, P.PDF_A_3B)
            result.profile, hash(result), repr(result)
            try:
                m.validate_pdf_bytes(data, P.PDF_UA_2)
            except m.ValidationError:
                pass

    churn()
    gc.collect()
    before = (sys.getrefcount(P.PDF_A_3B), sys.getrefcount(C.CONFORMANCE), sys.getrefcount(P.PDF_UA_2))
    churn()
    gc.collect()
    assert (sys.getrefcount(P.PDF_A_3B), sys.getrefcount(C.CONFORMANCE), sys.getrefcount(P.PDF_UA_2)) == before

"""The surface of the _lumret module: names, classes, members, records,
argument binding and conversion, and their exact messages."""
import gc
import operator
import pickle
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
       "validate_pdf_profiles", "validate_pdf_bytes_profiles", "rule_catalogue"]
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


# ---------------------------------------------------------------------------
# Profiles for collections: default_profile and one report per profile

NONE = pdfbuild.document()
DECLARES_1B = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B"))
DECLARES_2U = pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="U"))
DECLARES_UA = pdfbuild.document(metadata=pdfbuild.xmp(ua_part="1", title="t"))
DECLARES_BOTH = pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="A", ua_part="1", title="t"))
DECLARES_LOWER = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="b"))
DECLARES_BOTH_LOWER = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="b", ua_part="1"))
DECLARES_BOTH_BAD_UA = pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B", ua_part="7"))
DECLARES_4 = pdfbuild.document(metadata=pdfbuild.xmp(part="4"))

MISSING = "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile"
INVALID = "document has an invalid validation profile declaration: "
LOWER = INVALID + 'pdfaid:part 1 and pdfaid:conformance Some("b") do not identify a known PDF/A profile'
BOTH = INVALID + "both PDF/A and PDF/UA identification schemas are present"
BAD_UA = INVALID + "pdfuaid:part 7 does not identify a known PDF/UA profile"
UNIMPLEMENTED_4 = "validation profile PDF/A-4 is not implemented yet"


def outcome(call):
    """What a call shows: every value of its result(s), or its error text."""
    try:
        result = call()
    except m.ValidationError as error:
        return ("error", str(error))
    return shown(result)


# (document, profile, default_profile, the profile validated against or the error)
DEFAULT_PROFILE_CASES = [
    (NONE, None, P.PDF_A_2B, P.PDF_A_2B),
    (NONE, None, P.PDF_UA_1, P.PDF_UA_1),
    (NONE, None, None, MISSING),
    (DECLARES_1B, None, P.PDF_A_2B, P.PDF_A_1B),
    (DECLARES_UA, None, P.PDF_A_3B, P.PDF_UA_1),
    (NONE, P.PDF_A_1A, P.PDF_A_2B, P.PDF_A_1A),
    (DECLARES_1B, P.PDF_A_3U, P.PDF_UA_1, P.PDF_A_3U),
    # The default stands in for a missing declaration only.
    (DECLARES_LOWER, None, P.PDF_A_2B, LOWER),
    (DECLARES_BOTH, None, P.PDF_A_2B, BOTH),
    (DECLARES_4, None, P.PDF_A_2B, UNIMPLEMENTED_4),
]


@pytest.mark.parametrize("data,profile,default,expected", DEFAULT_PROFILE_CASES)
def test_default_profile(data, profile, default, expected, tmp_path):
    path = tmp_path / "doc.pdf"
    path.write_bytes(data)
    calls = {
        "validate_pdf_bytes": lambda: m.validate_pdf_bytes(data, profile, default_profile=default),
        "validate_pdf": lambda: m.validate_pdf(str(path), profile, default_profile=default),
        "is_pdf_compliant_bytes": lambda: m.is_pdf_compliant_bytes(data, profile, default_profile=default),
        "is_pdf_compliant": lambda: m.is_pdf_compliant(str(path), profile, default_profile=default),
    }
    for name, call in calls.items():
        if isinstance(expected, str):
            assert outcome(call) == ("error", expected), name
            continue
        # Exactly what the call with that profile gives.
        explicit = getattr(m, name)(str(path) if "bytes" not in name else data, expected)
        assert shown(call()) == shown(explicit), name
        assert call().profile is expected


@pytest.mark.parametrize("f", PATH_FUNCTIONS + BYTES_FUNCTIONS + [m.validate_pdf_profiles,
                                                                  m.validate_pdf_bytes_profiles],
                         ids=lambda f: f.__name__)
def test_default_profile_is_checked_like_a_profile(f):
    first = "/nonexistent/dir/x.pdf" if f in PATH_FUNCTIONS + [m.validate_pdf_profiles] else b"not a pdf"
    # An unimplemented default is refused before anything is read, needed or not.
    expect_error(lambda: f(first, default_profile=P.PDF_UA_2), "validation profile PDF/UA-2 is not implemented yet")
    with pytest.raises(TypeError) as info:
        f(first, default_profile="2b")
    assert str(info.value) == "'str' object is not an instance of 'ValidationProfile'"
    assert info.value.__notes__ == ["while processing 'default_profile'"]
    with pytest.raises(TypeError) as info:
        f(first, None, None, P.PDF_A_1B)
    assert str(info.value) == f"{f.__name__}() takes from 1 to 3 positional arguments but 4 were given"


def test_a_refusal_comes_before_the_inspections():
    # The content stream is over the limit: an inspection would fail. The
    # missing declaration is found first, right after loading, on both paths.
    data = pdfbuild.document(content=b"0 0 m 10 10 l S\n" * 20)
    small = m.SafetyLimits(max_decoded_stream_size=50)
    over = "a content stream exceeds the decoded-size limit of 50 bytes"
    for f in (m.validate_pdf_bytes, m.is_pdf_compliant_bytes):
        expect_error(lambda: f(data, None, small), MISSING)
    expect_error(lambda: m.validate_pdf_bytes_profiles(data, None, small), MISSING)
    expect_error(lambda: m.validate_pdf_bytes(data, None, small, default_profile=P.PDF_A_1B), over)
    expect_error(lambda: m.validate_pdf_bytes_profiles(data, [P.PDF_A_1B, P.PDF_UA_1], small), over)


# (document, profiles, default_profile, the profiles reported or the error)
PROFILES_CASES = [
    (DECLARES_BOTH, None, None, [P.PDF_A_2A, P.PDF_UA_1]),
    (DECLARES_BOTH, None, P.PDF_A_1B, [P.PDF_A_2A, P.PDF_UA_1]),
    (DECLARES_2U, None, None, [P.PDF_A_2U]),
    (DECLARES_UA, None, None, [P.PDF_UA_1]),
    (NONE, None, P.PDF_A_3B, [P.PDF_A_3B]),
    (NONE, None, None, MISSING),
    (DECLARES_BOTH_LOWER, None, None, LOWER),
    (DECLARES_BOTH_BAD_UA, None, None, BAD_UA),
    (DECLARES_4, None, None, UNIMPLEMENTED_4),
    # Given profiles, in the order given, whatever is declared.
    (DECLARES_BOTH, [P.PDF_UA_1, P.PDF_A_1B, P.PDF_A_1B], None, [P.PDF_UA_1, P.PDF_A_1B, P.PDF_A_1B]),
    (DECLARES_LOWER, (P.PDF_A_3A,), None, [P.PDF_A_3A]),
    (NONE, [], None, []),
]


@pytest.mark.parametrize("data,profiles,default,expected", PROFILES_CASES)
def test_one_report_per_profile(data, profiles, default, expected, tmp_path):
    path = tmp_path / "doc.pdf"
    path.write_bytes(data)
    by_path = outcome(lambda: m.validate_pdf_profiles(path, profiles, default_profile=default))
    by_bytes = outcome(lambda: m.validate_pdf_bytes_profiles(data, profiles, default_profile=default))
    if isinstance(expected, str):
        assert by_path == by_bytes == ("error", expected)
        return
    # Each report is the one validate_pdf gives for its profile.
    assert by_path == [shown(m.validate_pdf(path, p)) for p in expected]
    assert by_bytes == [shown(m.validate_pdf_bytes(data, p)) for p in expected]


def test_validate_pdf_keeps_refusing_a_document_that_declares_both():
    for f in (m.validate_pdf_bytes, m.is_pdf_compliant_bytes):
        expect_error(lambda: f(DECLARES_BOTH), BOTH)
        expect_error(lambda: f(DECLARES_BOTH, default_profile=P.PDF_A_1B), BOTH)


def test_profile_list_arguments():
    nowhere = "/nonexistent/dir/x.pdf"
    # Every profile is checked before the file is read: the first unimplemented one is named.
    expect_error(lambda: m.validate_pdf_profiles(nowhere, [P.PDF_A_1B, P.PDF_A_4F, P.PDF_UA_2]),
                 "validation profile PDF/A-4f is not implemented yet")
    # An empty list asks for nothing, so nothing is read.
    assert m.validate_pdf_profiles(nowhere, []) == []
    expect_error(lambda: m.validate_pdf_profiles(nowhere, [P.PDF_A_1B]),
                 "could not read input: No such file or directory (os error 2)")
    bad = [
        (P.PDF_A_1B, TypeError, "'builtins.ValidationProfile' object is not iterable"),
        (1, TypeError, "'int' object is not iterable"),
        ([P.PDF_A_1B, None], TypeError, "'NoneType' object is not an instance of 'ValidationProfile'"),
        ("1b", TypeError, "'str' object is not an instance of 'ValidationProfile'"),
        ([C.PARSER], TypeError, "'FailureCategory' object is not an instance of 'ValidationProfile'"),
    ]
    for f, first in ((m.validate_pdf_profiles, nowhere), (m.validate_pdf_bytes_profiles, b"")):
        for profiles, error, message in bad:
            with pytest.raises(error) as info:
                f(first, profiles)
            assert str(info.value) == message
            assert info.value.__notes__ == ["while processing 'profiles'"]
        with pytest.raises(TypeError) as info:
            f(first, profile=[P.PDF_A_1B])
        assert str(info.value) == f"{f.__name__}() got an unexpected keyword argument 'profile'"


# ---------------------------------------------------------------------------
# Pickling

def shown(obj):
    """Everything an object of the module shows: copies are compared by this,
    as most classes compare by identity."""
    t = type(obj)
    if isinstance(obj, list):
        return [shown(item) for item in obj]
    if obj is None or t in (P, C):
        return obj
    if isinstance(obj, m.ValidationError):
        return (t, obj.args, getattr(obj, "__notes__", None))
    if t is m.SafetyLimits:
        return (t, repr(obj)) + tuple(getattr(obj, name) for name in FIELDS)
    if t is m.PdfObjectId:
        return (t, obj.object_number, obj.generation, repr(obj))
    if t is m.ValidationFailure:
        return (t, obj.rule_id, obj.category, obj.message, shown(obj.object_id), repr(obj))
    if t is m.ValidationCounts:
        return (t, obj.total, obj.passed, obj.failed, repr(obj))
    if t is m.PdfDocument:
        return (t, obj.version, obj.encrypted, obj.page_count, obj.object_count, repr(obj))
    if t is m.ComplianceResult:
        return (t, obj.profile, obj.is_compliant, hash(obj), repr(obj))
    assert t is m.ValidationReport, t
    try:
        as_json = obj.to_json()
    except ValueError as error:
        as_json = ("ValueError", str(error))
    return (t, obj.profile, obj.is_compliant, obj.preliminary, shown(obj.checks), shown(obj.document),
            shown(obj.failures), str(obj), repr(obj), as_json, obj.exit_code(), obj.has_operational_failure())


def module_objects(tmp_path):
    """One object of every kind, with the values at their edges."""
    failing = pdfbuild.document(metadata=b"<not xmp", page_extra="/Annots [5 0 R]",
                                extra_objects={5: "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>"})
    # A path that is not UTF-8 stays bytes in the report.
    odd = tmp_path / "r\udcffport \"x\".pdf"
    odd.write_bytes(failing)
    report = m.validate_pdf(str(odd), P.PDF_A_1A)
    with_ids = [f for f in report.failures if f.object_id is not None]
    assert with_ids and report.failures
    encrypted = pdfbuild.document(trailer="/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>")
    error = m.ValidationError("could not read input: \u00e9")
    error.add_note("while processing 'path'")
    objects = [getattr(P, a) for a in PROFILES] + [getattr(C, a) for a in CATEGORIES] + [
        m.SafetyLimits(), m.SafetyLimits(max_input_size=0, max_xref_revisions=U64_MAX),
        with_ids[0].object_id, m._restore_object_id(2**32 - 1, 2**16 - 1),
        with_ids[0], report.failures[0], report.checks, report.document,
        m.is_pdf_compliant_bytes(failing, P.PDF_UA_1), m.is_pdf_compliant_bytes(DECLARES_1B),
        report, m.validate_pdf_bytes(encrypted, P.PDF_A_2B), m.validate_pdf_bytes(DECLARES_UA),
        m._restore_report(0, True, False, (0, 0, 0), None, None, ()),
        error, m.ValidationError(),
    ]
    return objects


@pytest.mark.parametrize("protocol", range(2, pickle.HIGHEST_PROTOCOL + 1))
def test_every_object_pickles_to_an_equal_object(protocol, tmp_path):
    import copy
    for obj in module_objects(tmp_path):
        data = pickle.dumps(obj, protocol)
        # By name of a function of the module: pickle cannot reach builtins.X.
        assert b"builtins" not in data
        copied = pickle.loads(data)
        assert type(copied) is type(obj)
        assert shown(copied) == shown(obj)
        assert shown(copy.deepcopy(obj)) == shown(obj)
        if type(obj) in (P, C):
            assert copied is obj
        if type(obj) is m.ComplianceResult:
            assert copied == obj and hash(copied) == hash(obj)
    limits = m.SafetyLimits()
    copied = pickle.loads(pickle.dumps(limits, protocol))
    copied.max_object_count = 3
    assert limits.max_object_count == m.SafetyLimits.DEFAULT_MAX_OBJECT_COUNT


def test_reduce_names_module_functions():
    report = m.validate_pdf_bytes(NONE, P.PDF_A_1B)
    for obj in (P.PDF_A_1B, C.PARSER, m.SafetyLimits(), report, report.checks, report.document, report.failures[0],
                m.is_pdf_compliant_bytes(NONE, P.PDF_A_1B)):
        function, arguments = obj.__reduce__()
        assert function.__module__ == "_lumret"
        assert getattr(m, function.__name__) is function
        assert function.__name__ not in m.__all__
        assert shown(function(*arguments)) == shown(obj)


RESTORE_ERRORS = [
    (m._restore_profile, (13,), ValueError, "13 is not a ValidationProfile number"),
    (m._restore_profile, (-1,), OverflowError, None),
    (m._restore_profile, (P.PDF_A_1B,), TypeError, "'ValidationProfile' object is not an instance of 'int'"),
    (m._restore_category, (4,), ValueError, "4 is not a FailureCategory number"),
    (m._restore_safety_limits, (1, 2, 3), ValueError, "_restore_safety_limits() needs 6 values, not 3"),
    (m._restore_safety_limits, (1, 2, 3, 4, 5, 2**64), OverflowError, None),
    (m._restore_object_id, (2**32, 0), ValueError, "4294967296 is not a 32-bit object number"),
    (m._restore_object_id, (1, 2**16), ValueError, "65536 is not a 16-bit generation"),
    (m._restore_failure, ("R", 3, b"m", None), TypeError, "'str' object is not an instance of 'bytes'"),
    (m._restore_failure, (b"R", 3, b"m", (1,)), ValueError, "an object identifier needs 2 values, not 1"),
    (m._restore_counts, (1, 2, 1.0), TypeError, "'float' object is not an instance of 'int'"),
    (m._restore_document, (b"1.7", 1, 2, 3), TypeError, "'int' object is not an instance of 'bool'"),
    (m._restore_compliance_result, (12, None), TypeError, "'NoneType' object is not an instance of 'bool'"),
    (m._restore_report, (0, True, False, (0, 0, 0), "p", None, ()), TypeError,
     "'str' object is not an instance of 'bytes'"),
    (m._restore_report, (0, True, False, (0, 0, 0), None, None, [(b"R", 3, b"m", None)]), TypeError,
     "'list' object is not an instance of 'tuple'"),
    (m._restore_report, (0, True, False, (0, 0, 0), None, None, ((b"R", 9, b"m", None),)), ValueError,
     "9 is not a FailureCategory number"),
]


@pytest.mark.parametrize("f,args,error,message", RESTORE_ERRORS)
def test_restoring_refuses_bad_values(f, args, error, message):
    with pytest.raises(error) as info:
        f(*args)
    if message is not None:
        assert str(info.value) == message


def test_reports_come_back_from_worker_processes(tmp_path):
    import concurrent.futures
    import multiprocessing
    paths = []
    for name, data in (("none.pdf", NONE), ("both.pdf", DECLARES_BOTH), ("ua.pdf", DECLARES_UA)):
        paths.append(tmp_path / name)
        paths[-1].write_bytes(data)
    calls = [(m.validate_pdf, str(p), P.PDF_A_2B) for p in paths] + \
            [(m.validate_pdf, str(p), None) for p in paths] + \
            [(m.is_pdf_compliant, str(p), None) for p in paths] + \
            [(m.validate_pdf_profiles, str(p), None) for p in paths] + \
            [(m.validate_pdf_bytes, b"not a PDF", P.PDF_A_1B)]
    # Spawned workers share nothing with this process: every call and every
    # result crosses as a pickle.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        futures = [pool.submit(f, first, profile) for f, first, profile in calls]
        remote = [outcome(future.result) for future in futures]
    assert remote == [outcome(lambda: f(first, profile)) for f, first, profile in calls]
    assert remote[0][0] is m.ValidationReport and remote[-1][0] == "error"

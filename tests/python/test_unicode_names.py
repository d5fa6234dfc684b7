"""Font and colourant names that are not valid UTF-8, end to end per profile."""
import pytest

import _lumret
import pdfbuild

P = _lumret.ValidationProfile

BAD_FONT = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Caf#E9 >>"
# Page 10 shows a form (20) whose own resources name a Separation colour
# space (21) and a DeviceN colour space written inline.
NESTED = {
    20: pdfbuild.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                        "/Resources << /ColorSpace << /CS0 21 0 R /CS1 [/DeviceN [/Cyan /M#C0#80] /DeviceCMYK 0] >> >>",
                        ""),
    21: "[/Separation /Spot#FF /DeviceGray 0]",
}


def name_failures(data, profile):
    report = _lumret.validate_pdf_bytes(data, profile)
    return [(f.rule_id, f.message, f.object_id) for f in report.failures if "UNICODE-NAME" in f.rule_id]


def object_number(object_id):
    return None if object_id is None else object_id.object_number


@pytest.mark.parametrize("profile, rule_id", [
    (P.PDF_A_2B, "PDFA2B-UNICODE-NAME-001"), (P.PDF_A_2A, "PDFA2A-UNICODE-NAME-001"),
    (P.PDF_A_2U, "PDFA2U-UNICODE-NAME-001"), (P.PDF_A_3B, "PDFA3B-UNICODE-NAME-001"),
    (P.PDF_A_3A, "PDFA3A-UNICODE-NAME-001"), (P.PDF_A_3U, "PDFA3U-UNICODE-NAME-001"),
    (P.PDF_A_1B, None), (P.PDF_A_1A, None),
])
def test_font_shared_by_pages_fails_once_with_its_object(profile, rule_id):
    data = pdfbuild.document(pages=3, page_extra="/Resources << /Font << /F1 30 0 R >> >>",
                             extra_objects={30: BAD_FONT})
    failures = name_failures(data, profile)
    if rule_id is None:
        assert failures == []
    else:
        assert [(r, m, object_number(o)) for r, m, o in failures] == [
            (rule_id, "a font /BaseFont name is not valid UTF-8", 30)]


@pytest.mark.parametrize("objects, message, number", [
    # The Separation colour space is its own object; the DeviceN one is
    # written inside the form, so it is the form's finding. The DeviceN
    # finding (object 20) sorts first and leads the message; two objects
    # are concerned, so the failure names none.
    (NESTED, "a DeviceN colourant name is not valid UTF-8", None),
    ({20: NESTED[20].replace(b" /CS1 [/DeviceN [/Cyan /M#C0#80] /DeviceCMYK 0]", b""), 21: NESTED[21]},
     "a Separation colourant name is not valid UTF-8", 21),
])
def test_colourants_below_form_resources(objects, message, number):
    data = pdfbuild.document(page_extra="/Resources << /XObject << /X0 20 0 R >> >>", extra_objects=objects)
    assert [(m, object_number(o)) for _, m, o in name_failures(data, P.PDF_A_2B)] == [(message, number)]


def test_valid_names_pass():
    data = pdfbuild.document(
        page_extra="/Resources << /Font << /F1 << /Type /Font /BaseFont /Caf#C3#A9 >> >> "
                   "/ColorSpace << /CS0 [/Separation /Gr#C3#BCn /DeviceGray 0] >> >>")
    assert name_failures(data, P.PDF_A_2B) == []


def test_nesting_beyond_the_depth_limit_ends_the_validation():
    deep = "[" * 300 + "]" * 300
    data = pdfbuild.document(page_extra=f"/Resources << /Pattern << /P0 {deep} >> >>")
    with pytest.raises(_lumret.ValidationError, match="reference chain exceeds the configured depth of 256"):
        _lumret.validate_pdf_bytes(data, P.PDF_A_2B)

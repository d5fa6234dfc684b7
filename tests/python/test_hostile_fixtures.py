"""The hostile fixtures of tests/hostile_fixtures.py, at reduced sizes (the
same builders, smaller parameters), end under every profile with a report
or a documented error. Their time and memory at full size are looked at by
bench/hostile_fixtures.py, never here."""
import os
import re
import sys

import pytest

import _lumret as m
from test_corpus import DOCUMENTED_ERRORS, PROFILE_NAMES

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import hostile_fixtures  # noqa: E402

DOCUMENTED = [re.compile(p + r"\Z", re.S) for p in DOCUMENTED_ERRORS]


@pytest.mark.parametrize("name", [name for name, _, _ in hostile_fixtures.FIXTURES])
def test_reduced_fixture_gets_a_report_or_a_documented_error_under_every_profile(name):
    data = hostile_fixtures.build(name, reduced=True)
    outcomes = {}
    for code, profile in PROFILE_NAMES.items():
        try:
            report = m.validate_pdf_bytes(data, getattr(m.ValidationProfile, profile))
        except m.ValidationError as error:
            assert any(p.match(str(error)) for p in DOCUMENTED), f"{code}: undocumented error: {error}"
            outcomes[code] = str(error)
        else:
            assert isinstance(report, m.ValidationReport)
            assert report.is_compliant == (not report.failures)
            outcomes[code] = "failed" if report.failures else "valid"
    # A hostile fixture is never a conforming document: a fixture that
    # validates under some profile no longer shows its fault.
    assert "valid" not in outcomes.values(), outcomes


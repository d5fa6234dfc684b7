"""Damaged input never escapes as anything but a report or ValidationError."""
import random

import _lumret as m
import pdfbuild

P = m.ValidationProfile
ENCRYPT = "/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        pos = rng.randrange(len(data))
        op = rng.random()
        if op < 0.5:
            data[pos] = rng.randrange(256)
        elif op < 0.75:
            del data[pos:pos + rng.randint(1, 20)]
        else:
            data[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 10)))
    return bytes(data)


def test_mutated_documents():
    bases = [pdfbuild.document(pages=2, metadata=pdfbuild.xmp(part="1", conformance="B")),
             pdfbuild.document(trailer=ENCRYPT)]
    rng = random.Random(20261214)
    profiles = [P.PDF_A_1B, P.PDF_A_2U, P.PDF_UA_1, None]
    for _ in range(300):
        data = mutate(rng, rng.choice(bases))
        profile = rng.choice(profiles)
        try:
            report = m.validate_pdf_bytes(data, profile)
        except m.ValidationError as e:
            assert len(e.args) == 1 and isinstance(e.args[0], str) and e.args[0]
        else:
            assert str(report).startswith("Preliminary PDF/A validation\n")
            assert report.to_json().startswith('{"file":null,')
            assert report.exit_code() in (0, 1, 2)
        try:
            result = m.is_pdf_compliant_bytes(data, profile)
        except m.ValidationError:
            pass
        else:
            assert type(result.is_compliant) is bool

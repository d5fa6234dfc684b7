"""scripts/validate.py: output and exit codes."""
import os
import subprocess
import sys

import pytest

import pdfbuild

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "validate.py")
ENCRYPT = "/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"


def run(*args, encoding=None, stdout=subprocess.PIPE, text=True):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    if encoding:
        env["PYTHONIOENCODING"] = encoding
    return subprocess.run([sys.executable, SCRIPT, *args], stdout=stdout, stderr=subprocess.PIPE, text=text,
                          env=env)


@pytest.fixture
def files(tmp_path):
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(pdfbuild.document())
    encrypted = tmp_path / "encrypted.pdf"
    encrypted.write_bytes(pdfbuild.document(trailer=ENCRYPT))
    return plain, encrypted


def test_text_json_and_exit_codes(files):
    plain, encrypted = files
    result = run(str(encrypted), "--profile", "2b")
    assert result.returncode == 2
    assert result.stdout == (
        "Preliminary PDF/A validation\nProfile: PDF/A-2b\nResult: failed\nChecks: 1 passed, 1 failed, 2 total\n"
        "Document: PDF 1.4, 0 page(s), 4 object(s)\n"
        "[PDFA2B-ENCRYPTION-001] Conformance: PDF/A-1b does not permit encryption\n")
    result = run(str(encrypted), "--json", "--profile", "1b")
    assert result.returncode == 2
    assert result.stdout == ('{"file":"' + str(encrypted) + '","profile":"1b","valid":false,"failures":'
                             '[{"rule":"PDFA1B-ENCRYPTION-001","message":"PDF/A-1b does not permit encryption"}],'
                             '"error":null}\n')
    declared = plain.with_name("declared.pdf")
    declared.write_bytes(pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B")))
    result = run(str(declared))
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith("Preliminary PDF/A validation\nProfile: PDF/A-1b\n"
                                    "Result: no failures in implemented checks\n")
    result = run(str(plain), "--profile", "ua1")
    assert result.stdout.startswith("Preliminary PDF/A validation\nProfile: PDF/UA-1\n")
    assert result.returncode in (0, 2)


@pytest.mark.parametrize("args,message", [
    (["{plain}"], "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile"),
    (["{plain}", "--profile", "ua2"], "validation profile PDF/UA-2 is not implemented yet"),
    (["{missing}", "--profile", "1b"], "could not read input: No such file or directory (os error 2)"),
])
def test_errors_exit_1_with_the_message(files, tmp_path, args, message):
    plain, _ = files
    args = [a.format(plain=plain, missing=tmp_path / "missing.pdf") for a in args]
    result = run(*args)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == message + "\n"


def test_unknown_profile_code_is_a_usage_error(files):
    result = run(str(files[0]), "--profile", "1B")
    assert result.returncode == 1
    assert "invalid choice" in result.stderr


@pytest.mark.parametrize("encoding", ["ascii", "latin-1", "utf-8"])
def test_report_is_written_as_utf8_whatever_the_stream_encoding(tmp_path, encoding):
    # The JSON form names the file, so a non-ASCII path puts non-ASCII text
    # in the report.
    named = tmp_path / "r\u00e4ksm\u00f6rg\u00e5s \u2013 \u6587\u66f8.pdf"
    named.write_bytes(pdfbuild.document(trailer=ENCRYPT))
    result = run(str(named), "--json", "--profile", "1b", encoding=encoding, text=False)
    assert (result.returncode, result.stderr) == (2, b"")
    assert result.stdout == ('{"file":"' + str(named) + '","profile":"1b","valid":false,"failures":'
                             '[{"rule":"PDFA1B-ENCRYPTION-001","message":"PDF/A-1b does not permit encryption"}],'
                             '"error":null}\n').encode("utf-8")


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("form", [[], ["--json"]])
def test_write_error_is_one_line_and_exit_1(files, form):
    with open("/dev/full", "wb") as full:
        result = run(str(files[1]), "--profile", "1b", *form, stdout=full)
    assert result.returncode == 1
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    assert lines[0].startswith("validate: cannot write the report: ")
    assert "Traceback" not in result.stderr

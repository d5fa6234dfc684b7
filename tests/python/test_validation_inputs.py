"""Files without a size (pipes, devices) are read through one handle and
never beyond the input-size limit."""
import os
import threading

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile


@pytest.mark.parametrize("function", [m.validate_pdf, m.is_pdf_compliant])
def test_endless_device_stops_one_byte_past_the_limit(function):
    with pytest.raises(m.ValidationError) as info:
        function("/dev/zero", P.PDF_A_1B, m.SafetyLimits(max_input_size=4096))
    assert str(info.value) == "input is 4097 bytes, exceeding the 4096-byte limit"


def test_pipe_is_read_like_a_file(tmp_path):
    path = tmp_path / "pipe"
    os.mkfifo(path)
    data = pdfbuild.document()

    def write():
        with open(path, "wb") as pipe:
            pipe.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    report = m.validate_pdf(path, P.PDF_A_2B)
    writer.join()
    assert report.profile == P.PDF_A_2B
    assert str(report) == str(m.validate_pdf_bytes(data, P.PDF_A_2B))


def test_pipe_over_the_limit(tmp_path):
    path = tmp_path / "pipe"
    os.mkfifo(path)
    writer = threading.Thread(target=lambda: open(path, "wb").write(b"%" * 3000))
    writer.start()
    with pytest.raises(m.ValidationError) as info:
        m.validate_pdf(path, P.PDF_A_1B, m.SafetyLimits(max_input_size=1000))
    writer.join()
    assert str(info.value) == "input is 1001 bytes, exceeding the 1000-byte limit"

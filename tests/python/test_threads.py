"""Several threads validate at once: same reports as one thread, and the
interpreter stays free for other threads while the engine runs."""
import threading
import time

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile

def heavy_document(variant: int, pages: int) -> bytes:
    """Distinct documents whose work is in the engine, not in copying bytes:
    many small pages, their number and content differing per variant."""
    content = b"0 0 m %d %d l S\n" % (variant, variant)
    return pdfbuild.document(pages=pages + variant, content=content)


def timed(data, profile):
    start = time.perf_counter()
    report = m.validate_pdf_bytes(data, profile)
    return report, time.perf_counter() - start


@pytest.fixture(scope="module")
def workload():
    """Eight documents, each taking a measurable time to validate."""
    pages = 2000
    while True:
        docs = [heavy_document(i, pages) for i in range(8)]
        seconds = min(timed(docs[0], P.PDF_A_1B)[1] for _ in range(2))
        if seconds >= 0.15 or pages >= 128000:
            return docs, seconds
        pages *= 2


def fingerprint(report):
    return (repr(report), str(report), report.to_json(), report.exit_code(),
            [(f.rule_id, f.message, repr(f.object_id)) for f in report.failures])


def test_eight_threads_give_the_same_reports_as_one(workload):
    docs, _ = workload
    profiles = [P.PDF_A_1B, P.PDF_A_2B, P.PDF_UA_1, P.PDF_A_3U] * 2
    expected = [fingerprint(m.validate_pdf_bytes(d, p)) for d, p in zip(docs, profiles)]
    results = [None] * 8
    errors = []
    barrier = threading.Barrier(8)
    limits = m.SafetyLimits()  # one object shared by every call

    def work(i):
        try:
            barrier.wait()
            results[i] = fingerprint(m.validate_pdf_bytes(docs[i], profiles[i], limits))
        except BaseException as e:  # reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert results == expected
    assert len({r[2] for r in results}) > 1  # the documents really differ


def test_main_thread_runs_while_the_engine_works(workload):
    docs, single = workload
    done = threading.Event()
    started = threading.Event()

    def work():
        started.set()
        for d in docs[:4]:
            m.validate_pdf_bytes(d, P.PDF_A_1B)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    started.wait()
    iterations = 0
    longest_gap = 0.0
    last = time.perf_counter()
    while not done.is_set():
        iterations += 1
        now = time.perf_counter()
        longest_gap = max(longest_gap, now - last)
        last = now
        time.sleep(0.001)
    worker.join()
    # Holding the interpreter for a whole validation would stall this loop
    # for at least that long.
    assert longest_gap < single / 2, (longest_gap, single)
    assert iterations > 10


def test_setter_fails_while_a_validation_borrows_the_limits(workload):
    docs, _ = workload
    limits = m.SafetyLimits()
    running = threading.Event()
    stop = threading.Event()

    def work():
        while not stop.is_set():
            running.set()
            m.validate_pdf_bytes(docs[0], P.PDF_A_1B, limits)

    workers = [threading.Thread(target=work) for _ in range(2)]
    for w in workers:
        w.start()
    running.wait()
    refused = 0
    deadline = time.monotonic() + 5
    while refused == 0 and time.monotonic() < deadline:
        try:
            limits.max_xref_revisions = 1024
        except RuntimeError as e:
            assert str(e) == "Already borrowed"
            refused += 1
        time.sleep(0.002)
    stop.set()
    for w in workers:
        w.join()
    assert refused > 0
    limits.max_xref_revisions = 5  # free again once the calls returned
    assert limits.max_xref_revisions == 5

"""Several threads validate at once: same reports as one thread, and the
interpreter stays free for other threads while the engine runs."""
import contextlib
import sys
import threading

import pytest

import _lumret as m
import pdfbuild

P = m.ValidationProfile

# Enough pages that one validation is long next to a thread hand-over; the
# tests below do not depend on how long it actually takes.
PAGES = 8000
# Validations a worker runs at most while waiting to be observed.
ATTEMPTS = 50


def heavy_document(variant: int, pages: int) -> bytes:
    """Distinct documents whose work is in the engine, not in copying bytes:
    many small pages, their number and content differing per variant."""
    content = b"0 0 m %d %d l S\n" % (variant, variant)
    return pdfbuild.document(pages=pages + variant, content=content)


@pytest.fixture(scope="module")
def workload():
    """Eight documents, each with a lot of engine work."""
    return [heavy_document(i, PAGES) for i in range(8)]


@contextlib.contextmanager
def no_forced_switches():
    """While active, a thread keeps the interpreter until it blocks or
    releases it on purpose; no other thread runs Python code in between
    merely because time passed. (A build without the lock runs threads in
    parallel anyway, and the checks below hold there too.)"""
    previous = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        yield
    finally:
        sys.setswitchinterval(previous)


def fingerprint(report):
    return (repr(report), str(report), report.to_json(), report.exit_code(),
            [(f.rule_id, f.message, repr(f.object_id)) for f in report.failures])


def test_eight_threads_give_the_same_reports_as_one(workload):
    docs = workload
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


def run_inside_validations(docs, observe, limits=None):
    """Runs validations on a worker thread, flagging each call while it is in
    progress, and calls `observe()` on this thread whenever this thread gets
    to run while the flag is up. Returns how many observations were made and
    how many validations ran.

    With forced switches off, the worker gives the interpreter away only by
    releasing it on purpose; between raising and lowering the flag the only
    such place is inside the validation call. An engine that held the
    interpreter for a whole validation would let this thread run only after
    the worker finished, with the flag down: zero observations."""
    state = {"inside": False, "observed": 0, "validations": 0}
    finished = threading.Event()
    errors = []
    args = (P.PDF_A_1B,) if limits is None else (P.PDF_A_1B, limits)

    def work():
        try:
            for i in range(ATTEMPTS):
                if state["observed"]:
                    break
                state["inside"] = True
                m.validate_pdf_bytes(docs[i % len(docs)], *args)
                state["inside"] = False
                state["validations"] += 1
        except BaseException as e:  # reported below
            errors.append(e)
        finally:
            state["inside"] = False
            finished.set()

    with no_forced_switches():
        worker = threading.Thread(target=work)
        worker.start()
        while not finished.is_set():
            if state["inside"]:
                observe()
                state["observed"] += 1
                break
            # Blocks briefly, handing the interpreter back to the worker.
            finished.wait(0.001)
        finished.wait()
        worker.join()
    assert errors == []
    return state["observed"], state["validations"]


def test_main_thread_runs_while_the_engine_works(workload):
    progress = []
    observed, validations = run_inside_validations(workload[:4], lambda: progress.extend(range(1000)))
    # This thread ran Python code while a validation was in progress, and
    # the worker completed that validation afterwards.
    assert observed == 1
    assert len(progress) == 1000
    assert validations >= 1


def test_setter_fails_while_a_validation_borrows_the_limits(workload):
    limits = m.SafetyLimits()
    refusals = []

    def try_setter():
        with pytest.raises(RuntimeError) as e:
            limits.max_xref_revisions = 1024
        refusals.append(str(e.value))

    observed, _ = run_inside_validations(workload[:1], try_setter, limits)
    assert observed == 1
    assert refusals == ["Already borrowed"]
    limits.max_xref_revisions = 5  # free again once the calls returned
    assert limits.max_xref_revisions == 5

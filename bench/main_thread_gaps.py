"""How long the main thread waits while another thread validates.

Run by hand: scripts/python bench/main_thread_gaps.py [PAGES]
A worker validates four large documents; the main thread meanwhile runs a
loop that sleeps a millisecond per turn. Prints the time of one validation
and the longest pause between two turns of the loop: an engine that held
the interpreter for a validation would stall the loop about that long.
(tests/python/test_threads.py proves the release without timing.)
"""
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import _lumret  # noqa: E402
import pdfbuild  # noqa: E402

P = _lumret.ValidationProfile


def main():
    pages = int(sys.argv[1]) if len(sys.argv) > 1 else 32000
    docs = [pdfbuild.document(pages=pages + i, content=b"0 0 m %d %d l S\n" % (i, i)) for i in range(4)]
    start = time.perf_counter()
    _lumret.validate_pdf_bytes(docs[0], P.PDF_A_1B)
    single = time.perf_counter() - start

    done = threading.Event()

    def work():
        for d in docs:
            _lumret.validate_pdf_bytes(d, P.PDF_A_1B)
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    turns = 0
    longest = 0.0
    last = time.perf_counter()
    while not done.is_set():
        turns += 1
        now = time.perf_counter()
        longest = max(longest, now - last)
        last = now
        time.sleep(0.001)
    worker.join()
    print(f"{pages} pages: one validation {1000 * single:.1f} ms")
    print(f"main thread: {turns} turns, longest pause {1000 * longest:.1f} ms")


if __name__ == "__main__":
    main()

"""Times validating the public corpus, one file after another and with eight threads.

Run by hand: scripts/python bench/validate_corpus.py [MANIFEST]
Both runs validate every file of the manifest with its profile; errors count
as done. Prints the wall time of each run and the speed-up.
"""
import os
import sys
import threading
import time

import _lumret

PROFILES = {
    "1a": "PDF_A_1A", "1b": "PDF_A_1B", "2a": "PDF_A_2A", "2b": "PDF_A_2B",
    "2u": "PDF_A_2U", "3a": "PDF_A_3A", "3b": "PDF_A_3B", "3u": "PDF_A_3U",
    "ua1": "PDF_UA_1",
}


def load_jobs(manifest):
    base = os.path.dirname(os.path.abspath(manifest))
    jobs = []
    with open(manifest, encoding="utf-8") as fh:
        header = fh.readline().rstrip("\n").split("\t")
        for line in fh:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            if row.get("profile") in PROFILES:
                jobs.append((os.path.join(base, row["path"]),
                             getattr(_lumret.ValidationProfile, PROFILES[row["profile"]])))
    return jobs


def validate(job):
    path, profile = job
    try:
        _lumret.validate_pdf(path, profile)
    except _lumret.ValidationError:
        pass


def run_serial(jobs):
    start = time.perf_counter()
    for job in jobs:
        validate(job)
    return time.perf_counter() - start


def run_threads(jobs, count):
    todo = list(jobs)
    lock = threading.Lock()

    def pump():
        while True:
            with lock:
                if not todo:
                    return
                job = todo.pop()
            validate(job)

    start = time.perf_counter()
    threads = [threading.Thread(target=pump) for _ in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - start


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    manifest = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "shared", "corpus", "manifest.tsv")
    jobs = load_jobs(manifest)
    serial = run_serial(jobs)
    threaded = run_threads(jobs, 8)
    print(f"{len(jobs)} files")
    print(f"one by one:    {serial:8.2f} s ({1000 * serial / max(len(jobs), 1):.2f} ms per file)")
    print(f"eight threads: {threaded:8.2f} s (speed-up {serial / max(threaded, 1e-9):.2f}x)")


if __name__ == "__main__":
    main()

"""Measured child processes, shared by the benches that validate files one
run at a time: each validation (or command, such as `qpdf --check`) runs in
a fresh process, and its wall time, CPU time and peak resident size are
taken the way `/usr/bin/time -v` takes them (wait4), so a hang, a crash or a
memory blow-up is one measured outcome instead of the end of the bench.

The validation child prints its outcome as JSON and then its own VmHWM: a
figure from wait4 alone also holds what the forked copy of the parent had
resident before exec. A command's peak is wait4's (qpdf's own, plus at most
this process's resident size, which stays small: it never imports _lumret).

Not a bench itself: imported by bench/real_sweep.py, bench/joined_documents.py,
bench/qpdf_side_by_side.py, bench/heavy_documents.py, bench/tagged_books.py and bench/hostile_fixtures.py
(whose runner bench/padding_bench.py, bench/unbounded_counts.py and
bench/costly_shapes.py use).
"""
from __future__ import annotations

import json
import os
import resource
import signal
import subprocess
import sys
import threading
import time

PROFILES = {"1a": "PDF_A_1A", "1b": "PDF_A_1B", "2a": "PDF_A_2A", "2b": "PDF_A_2B", "2u": "PDF_A_2U",
            "3a": "PDF_A_3A", "3b": "PDF_A_3B", "3u": "PDF_A_3U", "ua1": "PDF_UA_1"}

# What every input must stay within: 5 s, and 256 MB plus ten times its size;
# a larger input may take three times what `qpdf --check` takes on it. The
# time judged is CPU time (user + system): the bounds are for a quiet
# machine, where a single-threaded run's wall time is its CPU time, and on a
# shared one the wall time holds the waits for a processor (both are shown).
SECONDS_BOUND = 5.0
MEGABYTES_BOUND = 256.0
SIZE_FACTOR = 10
QPDF_FACTOR = 3
SMALL_INPUT = 1_000_000  # bytes: at most this, 5 s whatever qpdf takes

CHILD = r"""
import json, sys, _lumret
path, profile = sys.argv[1], sys.argv[2]
limits = _lumret.SafetyLimits(**{name: int(value) for name, value in (a.split("=", 1) for a in sys.argv[3:])})
try:
    report = _lumret.validate_pdf(path, getattr(_lumret.ValidationProfile, profile), limits)
except _lumret.ValidationError as error:
    record = {"verdict": "error", "error": str(error)}
else:
    failures = sorted({(f.rule_id, f.message) for f in report.failures})
    record = {"verdict": "pass" if report.is_compliant else "fail",
              "rules": sorted({rule for rule, _ in failures}),
              "messages": {rule: message for rule, message in failures}}
print(json.dumps(record))
with open("/proc/self/status") as status:
    print(next(line for line in status if line.startswith("VmHWM:")).split()[1])
"""


def memory_bound_mb(size: int) -> float:
    """The peak resident size allowed for an input of `size` bytes."""
    return MEGABYTES_BOUND + SIZE_FACTOR * size / 2**20


def time_bound(qpdf_seconds: float | None, size: int | None = None) -> float:
    """The time allowed: 5 s, or for an input over 1 MB three times `qpdf
    --check` on it when that is more."""
    if size is not None and size <= SMALL_INPUT:
        return SECONDS_BOUND
    return max(SECONDS_BOUND, QPDF_FACTOR * (qpdf_seconds or 0.0))


def _run(argv: list[str], timeout: float, memory_limit_mb: int = 0) -> dict:
    """Runs argv to its end or `timeout`: {"wall", "cpu", "wait4_mb", "status",
    "timed_out", "out", "err"}."""
    def limit_memory():
        size = memory_limit_mb << 20
        resource.setrlimit(resource.RLIMIT_AS, (size, size))

    started = time.monotonic()
    child = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                             preexec_fn=limit_memory if memory_limit_mb else None)
    # Read the pipes in the background so a talkative child cannot block.
    output: dict[str, bytes] = {}
    readers = [threading.Thread(target=lambda k=k, s=s: output.__setitem__(k, s.read()), daemon=True)
               for k, s in (("out", child.stdout), ("err", child.stderr))]
    for r in readers:
        r.start()
    timed_out = False
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - started > timeout:
            child.kill()
            pid, status, usage = os.wait4(child.pid, 0)
            timed_out = True
            break
        time.sleep(0.01)
    wall = time.monotonic() - started
    child.returncode = os.waitstatus_to_exitcode(status)  # the status is taken: keep Popen from waiting
    for r in readers:
        r.join(5)
    for stream in (child.stdout, child.stderr):
        stream.close()
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "wait4_mb": usage.ru_maxrss / 1024.0,
            "status": status, "timed_out": timed_out,
            "out": output.get("out", b"").decode("utf-8", "replace"),
            "err": output.get("err", b"").decode("utf-8", "replace")}


def ended_how(run: dict, timeout: float) -> str | None:
    """How a child ended when it did not end by itself: timeout, signal, exit."""
    if run["timed_out"]:
        return f"timeout after {timeout:g} s"
    if os.WIFSIGNALED(run["status"]):
        return f"killed by {signal.Signals(os.WTERMSIG(run['status'])).name}"
    return None


def validate(path: str, profile: str, timeout: float = 300.0, memory_limit_mb: int = 0,
             interpreter: list[str] | None = None, limits: dict[str, int] | None = None) -> dict:
    """One validation of `path` under `profile` (a key of PROFILES or a
    ValidationProfile name) in a fresh process: {"verdict": "pass" | "fail" |
    "error" | "crashed", "rules", "messages", "error", "wall", "cpu",
    "peak_mb"}; a crashed run's "error" says how it ended. `interpreter`:
    the command that runs the child's Python (this one by default), e.g.
    `env PYTHONPATH=BUILD python3.14 -S` from a bench run by another Python.
    `limits`: SafetyLimits fields given other than their defaults."""
    name = PROFILES.get(profile, profile)
    given = [f"{field}={value}" for field, value in (limits or {}).items()]
    run = _run((interpreter or [sys.executable]) + ["-c", CHILD, path, name] + given, timeout, memory_limit_mb)
    lines = run["out"].strip().splitlines()
    record = None
    peak_mb = run["wait4_mb"]
    if len(lines) == 2 and lines[1].isdigit():
        peak_mb = int(lines[1]) / 1024.0
        try:
            record = json.loads(lines[0])
        except ValueError:
            record = None
    if record is None:
        why = ended_how(run, timeout)
        if why is None:
            last = run["err"].strip().splitlines()[-1:]
            why = f"exit {os.WEXITSTATUS(run['status'])}: " + (last[0] if last else "")
        record = {"verdict": "crashed", "error": why}
    record.update(wall=round(run["wall"], 4), cpu=round(run["cpu"], 4), peak_mb=round(peak_mb, 1))
    return record


def outcome_text(record: dict) -> str:
    """The one-line outcome: "valid", "failed N" (N rules failed), "error: ..."
    or how a crashed child ended."""
    if record["verdict"] == "pass":
        return "valid"
    if record["verdict"] == "fail":
        return f"failed {len(record['rules'])}"
    if record["verdict"] == "error":
        return "error: " + record["error"]
    return record["error"]


def run_child(path: str, profile: str, timeout: float, memory_limit_mb: int = 0) -> tuple[float, float, str]:
    """(wall seconds, peak RSS in MB, outcome text) of one validation in a fresh process."""
    record = validate(path, profile, timeout, memory_limit_mb)
    return record["wall"], record["peak_mb"], outcome_text(record)


def qpdf_check(path: str, timeout: float = 600.0) -> dict:
    """`qpdf --check` on `path` in a child: {"rc", "damaged", "wall", "cpu",
    "peak_mb", "message"}; rc 0 is clean, 3 warnings, 2 errors; "damaged":
    qpdf warned that the file is damaged (its cross-reference data had to be
    rebuilt), which its exit status counts as a warning."""
    run = _run(["qpdf", "--check", path], timeout)
    why = ended_how(run, timeout)
    rc = -1 if why else os.WEXITSTATUS(run["status"])
    text = (run["err"].strip() or run["out"].strip()).splitlines()
    message = why or (text[-1][:300] if rc and text else "")
    damaged = "file is damaged" in run["err"] or "reconstruct" in run["err"]
    return {"rc": rc, "damaged": damaged, "wall": round(run["wall"], 4), "cpu": round(run["cpu"], 4),
            "peak_mb": round(run["wait4_mb"], 1), "message": message}


def sound(qpdf: dict) -> bool:
    """Whether `qpdf --check` read the file without errors: clean, or with
    warnings only (such as a duplicated dictionary key), not damaged."""
    return qpdf.get("rc") == 0 or (qpdf.get("rc") == 3 and not qpdf.get("damaged"))


def find_pdfs(roots: list[str]) -> list[str]:
    """Every regular .pdf file under the roots (links left out, so that a file
    is counted once)."""
    found = set()
    for root in roots:
        for directory, _, names in os.walk(root):
            for name in names:
                path = os.path.join(directory, name)
                if name.lower().endswith(".pdf") and os.path.isfile(path) and not os.path.islink(path):
                    found.add(path)
    return sorted(found)


def in_threads(items: list, work, jobs: int, done=None) -> None:
    """work(item) for each item, `jobs` at a time in threads (each starts its
    own children); done(index, item, result) is called under a lock as each
    ends."""
    lock = threading.Lock()
    next_index = [0]

    def worker():
        while True:
            with lock:
                index = next_index[0]
                next_index[0] += 1
            if index >= len(items):
                return
            result = work(items[index])
            if done:
                with lock:
                    done(index, items[index], result)

    threads = [threading.Thread(target=worker) for _ in range(max(1, jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def shorten(text: str, width: int = 90) -> str:
    return text if len(text) <= width else text[:width - 3] + "..."


def load_line(when: str) -> str:
    one, five, fifteen = os.getloadavg()
    return f"load average {when}: {one:.2f} {five:.2f} {fifteen:.2f} ({os.cpu_count()} cores)"


def append_findings(findings: str | None, lines: list[str]) -> None:
    """Appends lines to a findings file (Markdown) at once, so that readers
    see each finding as it comes."""
    if not findings or not lines:
        return
    with open(findings, "a", encoding="utf-8") as fh:
        fh.write("".join(line + "\n" for line in lines))
        fh.flush()


def finding_line(path: str, profile: str, record: dict, size: int, qpdf: dict | None = None) -> str | None:
    """The findings line for one run, or None when it is within every bound
    and got its report: refused (an error or a crash instead of a report),
    over its time bound (5 s, or for an input over 1 MB three times qpdf's
    time when that is more), over 256 MB + 10 x size."""
    what = []
    if record["verdict"] in ("error", "crashed"):
        what.append(f"REFUSED ({record['verdict']}: {record['error']})")
    qpdf_seconds = qpdf["cpu"] if qpdf else None
    if record["cpu"] > time_bound(qpdf_seconds, size):
        what.append(f"over {SECONDS_BOUND:g} s" + (f" and over {QPDF_FACTOR}x qpdf's {qpdf_seconds:.2f} s"
                                                    if size > SMALL_INPUT and qpdf_seconds else ""))
    if record["peak_mb"] > memory_bound_mb(size):
        what.append(f"over {memory_bound_mb(size):.0f} MB (256 MB + 10 x size)")
    if not what:
        return None
    return (f"- `{path}` ({size / 1e6:.1f} MB) {profile}: " + "; ".join(what) +
            f" — CPU {record['cpu']:.2f} s, wall {record['wall']:.2f} s, peak {record['peak_mb']:.0f} MB")

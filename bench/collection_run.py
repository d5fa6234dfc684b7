"""The collection command's speed and memory on real documents.

Run by hand: scripts/python bench/collection_run.py [DIR] [--files N] [--few N]
    [--paths N] [--jobs 1,2,4,8] [--no-dask | --dask-only]

DIR defaults to Debian's TeX Live documentation, /usr/share/doc/texlive-doc
(the texlive-*-doc packages); --files of its PDFs (2000, taken evenly from
the sorted list) are validated, the declared profile else PDF/A-2b. Prints:
- in-process: the files validated one after another in this process, the
  time the driver's records cost included;
- files per second with each --jobs count through the driver (supervised
  worker processes, the command's default), and the speed-up over one, on
  the --files and on --few of them (600, taken evenly), with the share of
  the workers' time spent validating (the sum of the files' own times over
  workers x wall time: what is missing is idle time or contention) and the
  best wall time possible (the larger of that sum over the workers and the
  largest file's time), and when the longest task started (the run ends no
  earlier than that plus its time);
- the time from Ctrl-C (to the process group, as on a terminal) and from
  SIGTERM to the command's exit, sent while every worker has files in
  flight, and with --dask local also 1, 2 and 3 s after its start, while
  its cluster starts;
- the cost per file of the driver with one worker over in-process
  validation: on the same files (best of two runs each, alternated), and on
  20,000 paths of files that do not exist, whose validation costs next to
  nothing, so that the difference is the isolation itself (the pipe, the
  JSON line, the supervision);
- start-up: a validating worker's until it is ready, alone and with the
  largest --jobs count at once; scripts/validate on one small file, and as
  a collection of two (which imports the collection code), best of 10;
- the command's resident memory while it works through a list of --paths
  paths (1,000,000; files that do not exist, so that each costs little), at
  a few points of the run: a list streamed, so the memory grows only by
  what tells each file from those met before (12 to 24 bytes a file);
- with the largest --jobs count, unless --no-dask or Dask is missing: a
  task a file on a LocalCluster against the driver's own pool, on the
  --few and the --files (and on files that do not exist, whose time is the
  driver's and the executor's own cost per file), the command with
  --dask local, and the time from Ctrl-C and SIGTERM to its exit; with
  --dask-only, that alone.
With --resume-cost CHECKOUT[,CHECKOUT...] alone: what --resume costs on
--records records (100,000) of small files, each checkout's command run in
turn on the same outputs, min of --rounds (3) alternated runs, wall time and
the command's CPU time (user + sys, its workers included): a resume that
changes nothing, one where 1 % of the files were replaced, and one given
20,000 missing paths beside the recorded ones with --jobs 2, and one given
one folder of the archive (1,000 of its files; the others' records stay),
with the peak resident memory (of the command, or of its largest worker
if larger: what /usr/bin/time -v says; and of the command alone). Each
checkout's
module is taken from its build folder, or from --module-dir for all of them
(the resume code is Python: one module shows what the Python costs).
The machine may be shared: the load average is printed at the start and the
end.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.append(os.path.join(ROOT, "src"))

from lumret import driver  # noqa: E402
from lumret.paths import walk  # noqa: E402

VALIDATE = os.path.join(ROOT, "scripts", "validate")
DOCS = "/usr/share/doc/texlive-doc"
DEFAULT = "2b"


def load():
    with open("/proc/loadavg") as stream:
        return " ".join(stream.read().split()[:3])


def sample(paths, count):
    paths = sorted(paths)
    if len(paths) <= count:
        return paths
    step = len(paths) / count
    return [paths[int(i * step)] for i in range(count)]


def in_process(paths):
    settings = driver.Settings(default_profile=DEFAULT, isolated=False)
    started = time.perf_counter()
    for path in paths:
        driver.validate_one(path, settings)
    return time.perf_counter() - started


def through_driver(paths, jobs, executor=None, times=None):
    """Seconds for the files; ``times`` gets each file's own time."""
    started = time.perf_counter()
    seen = {}
    for record in driver.validate_files(paths, executor, jobs=jobs, default_profile=DEFAULT):
        seen[record.path] = record.seconds
    assert len(seen) == len(set(paths))
    if times is not None:
        times.extend(seen.values())
    return time.perf_counter() - started


class TaskTimer:
    """Notes how long the tasks of the driver's own pool ran (the command's
    pool, whose workers start before the first file), so that the time its
    workers waited for a file shows."""
    def __init__(self):
        self.busy = 0.0
        self.longest = (0.0, 0.0)  # (seconds, when it started) of the longest task

    def __enter__(self):
        self.task = driver.validate_files_of
        driver.validate_files_of = self.timed
        return self

    def __exit__(self, *_):
        driver.validate_files_of = self.task

    def timed(self, *args):
        started = time.perf_counter()
        try:
            return self.task(*args)
        finally:
            took = time.perf_counter() - started
            self.busy += took  # one add under the interpreter lock
            self.longest = max(self.longest, (took, started))


def speed_ups(files, jobs):
    """One line per --jobs count: files/s and speed-up; the share of the
    workers' time their tasks ran (the rest they waited for a file) and the
    share the files' own validation took (the rest is the hand-over to and
    from the worker process, and waiting for a processor when others run);
    the best wall time possible."""
    rates = {}
    for count in jobs:
        times = []
        with TaskTimer() as pool:
            began = time.perf_counter()
            seconds = through_driver(files, count, times=times)
        rates[count] = len(files) / seconds
        best = max(sum(times) / count, max(times))
        print(f"  {count} worker(s): {seconds:.1f} s, {rates[count]:.1f} files/s, "
              f"{rates[count] / rates[jobs[0]]:.2f}x {jobs[0]} worker(s); of the workers' time: tasks "
              f"{100 * pool.busy / (count * seconds):.0f}%, files {100 * sum(times) / (count * seconds):.0f}% "
              f"(sum of file times {sum(times):.1f} s, largest {max(times):.1f} s, best possible {best:.1f} s; "
              f"the longest task started at {pool.longest[1] - began:.2f} s)  load {load()}")


def worker_start(count):
    """Seconds from starting ``count`` validating children at once until
    each has said it is ready, the slowest: best of 5."""
    settings = driver.Settings(default_profile=DEFAULT)
    best = float("inf")
    for _ in range(5):
        children = [driver.Child(settings) for _ in range(count)]
        started = time.perf_counter()
        for child in children:
            driver.start_child(child)
        for child in children:
            assert driver._read_line(child, child.process, None) == b"ready"
        best = min(best, time.perf_counter() - started)
        for child in children:
            driver.stop_child(child)
    return best


def stop_time(files, jobs, number, dask=False, after=None):
    """Seconds from the signal to the command's exit, sent once records flow
    (every worker then has a file in flight), or ``after`` seconds from the
    start (with --dask local, while its cluster starts). SIGINT goes to the
    command's process group, as Ctrl-C on a terminal does; SIGTERM to the
    command."""
    with tempfile.TemporaryDirectory() as folder:
        listing, out = os.path.join(folder, "paths.txt"), os.path.join(folder, "records.jsonl")
        with open(listing, "w") as stream:
            stream.write("".join(p + "\n" for p in files))
        process = subprocess.Popen([VALIDATE, "--from", listing, "--jsonl", out, "-q", "-j", str(jobs),
                                    "--default-profile", DEFAULT, *(["--dask", "local"] if dask else [])],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        if after is not None:
            time.sleep(after)
        while after is None and process.poll() is None and (not os.path.exists(out) or os.path.getsize(out) < 20000):
            time.sleep(0.05)
        sent = time.perf_counter()
        if number == signal.SIGINT:
            os.killpg(process.pid, number)
        else:
            process.send_signal(number)
        process.wait()
        return time.perf_counter() - sent, process.returncode


def dask_present(args):
    if args.no_dask:
        return False
    try:
        import distributed  # noqa: F401
    except ImportError:
        return False
    return True


def on_dask(few, files, jobs):
    """A task a file on a LocalCluster of ``jobs`` one-thread workers against
    the driver's own pool of as many supervisors, on the same files; the
    driver's cost per task on each, from files that do not exist; and the
    command with --dask local, the cluster's start included."""
    import logging

    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True, dashboard_address=":0",
                      silence_logs=logging.CRITICAL) as cluster, Client(cluster) as client:
        executor = client.get_executor(pure=False)
        through_driver(few[:4 * jobs], jobs, executor)  # every worker's validating child started
        for chosen in (few, files):
            local = through_driver(chosen, jobs)
            times = []
            remote = through_driver(chosen, jobs, executor, times)
            print(f"  {len(chosen)} files, {jobs} workers: own pool {local:.2f} s, {len(chosen) / local:.0f} files/s; "
                  f"LocalCluster {remote:.2f} s, {len(chosen) / remote:.0f} files/s ({local / remote:.2f}x; "
                  f"best possible {max(sum(times) / jobs, max(times)):.2f} s)  load {load()}")
        missing = [f"/nonexistent/{i}.pdf" for i in range(4000)]
        local = min(through_driver(missing, jobs) for _ in range(2))
        remote = min(through_driver(missing, jobs, executor) for _ in range(2))
        print(f"  {len(missing)} missing files, {jobs} workers: own pool {local * 1e6 / len(missing):.0f} us a file, "
              f"LocalCluster {remote * 1e6 / len(missing):.0f} us a file  load {load()}")
    with tempfile.NamedTemporaryFile("w", suffix=".txt") as listing:
        listing.write("".join(p + "\n" for p in files))
        listing.flush()
        started = time.perf_counter()
        subprocess.run([VALIDATE, "--from", listing.name, "--dask", "local", "-j", str(jobs), "-q",
                        "--default-profile", DEFAULT, "--jsonl", os.devnull], stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - started
    print(f"  the command with --dask local, {jobs} workers: {seconds:.1f} s with the cluster's start, "
          f"{len(files) / seconds:.1f} files/s")


def start_up(small):
    def best(args):
        times = []
        for _ in range(10):
            started = time.perf_counter()
            subprocess.run([VALIDATE, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            times.append(time.perf_counter() - started)
        return min(times)

    return best([small, "--profile", "1b"]), best([small, small, "--profile", "1b", "-q"])


def rss_kib(pid, field="VmRSS"):
    try:
        with open(f"/proc/{pid}/status") as stream:
            for line in stream:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def memory_over_paths(count, jobs):
    """(records done, resident KiB of the command) at points of the run."""
    with tempfile.TemporaryDirectory() as folder:
        listing = os.path.join(folder, "paths.txt")
        with open(listing, "w") as stream:
            for i in range(count):
                stream.write(f"/nonexistent/collection/{i // 1000:04d}/document-{i:07d}.pdf\n")
        out = os.path.join(folder, "records.jsonl")
        process = subprocess.Popen([VALIDATE, "--from", listing, "--jsonl", out, "-q", "-j", str(jobs),
                                    "--default-profile", DEFAULT], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        points = []  # (bytes written, resident KiB)
        started = time.monotonic()
        while process.poll() is None:
            time.sleep(0.5)
            written = os.path.getsize(out) if os.path.exists(out) else 0
            if not points or written - points[-1][0] >= os.path.getsize(listing) // 10:
                points.append((written, rss_kib(process.pid)))
        elapsed = time.monotonic() - started
        with open(out, "rb") as stream:
            lines = sum(1 for _ in stream)
        per_record = os.path.getsize(out) / max(1, lines)
        return [(int(written / per_record), kib) for written, kib in points], lines, elapsed


RESUME_SCENARIOS = ("unchanged", "1 % replaced", "20,000 missing paths, --jobs 2", "one folder (1,000 files)")


def resume_files(folder, count):
    """count small files, a thousand a folder (damaged documents: each one's
    validation costs next to nothing), and the list of their paths."""
    paths = []
    for index in range(count):
        path = os.path.join(folder, "docs", f"{index // 1000:03d}", f"f{index:06d}.pdf")
        if index % 1000 == 0:
            os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as stream:
            stream.write(b"%PDF-1.4\ntorn")
        paths.append(path)
    return paths


def resume_command(checkout, module_dir, args):
    """Runs a checkout's command; (wall seconds, CPU seconds of it and its
    children, exit status, peak resident memory in MB of it or of its
    largest worker as /usr/bin/time -v says it, and of the command alone:
    its high-water mark as last seen, every 20 ms)."""
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [module_dir or os.path.join(checkout, "build"), os.path.join(checkout, "src")]))
    started = time.perf_counter()
    process = subprocess.Popen([sys.executable, os.path.join(checkout, "scripts", "validate.py"), *args],
                               env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    own = 0
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid:
            break
        own = max(own, rss_kib(process.pid, "VmHWM") or 0)
        time.sleep(0.02)
    # The workers are the command's children: their time is in the
    # command's own rusage only once it waited for them, so both are taken.
    return (time.perf_counter() - started, usage.ru_utime + usage.ru_stime, os.waitstatus_to_exitcode(status),
            usage.ru_maxrss / 1024, own / 1024)


def resume_cost(checkouts, module_dir, count, rounds):
    """Min of ``rounds`` alternated runs of each scenario on each checkout."""
    print(f"load average at the start: {load()}  ({os.cpu_count()} processors)")
    with tempfile.TemporaryDirectory() as folder:
        paths = resume_files(folder, count)
        listing = os.path.join(folder, "paths.txt")
        with open(listing, "w") as stream:
            stream.write("".join(p + "\n" for p in paths))
        missing = os.path.join(folder, "missing.txt")
        with open(missing, "w") as stream:
            stream.write("".join(p + "\n" for p in paths))
            stream.write("".join(f"{folder}/gone/{i // 1000:03d}/g{i:06d}.pdf\n" for i in range(20000)))
        outputs = [os.path.join(folder, name) for name in ("r.jsonl", "r.csv")]
        given = ["--jsonl", outputs[0], "--csv", outputs[1], "-q", "--default-profile", DEFAULT]
        made = resume_command(checkouts[0], module_dir, ["--from", listing, *given, "-j", "8"])
        print(f"{count:,} records made in {made[0]:.1f} s (exit {made[2]})")
        saved = {}
        for name in outputs:
            for suffix in ("", ".settings.json"):
                with open(name + suffix, "rb") as stream:
                    saved[name + suffix] = stream.read()
        replaced = {path: os.stat(path).st_mtime_ns for path in paths[::100]}

        def prepare(scenario):
            for name, data in saved.items():
                with open(name, "wb") as stream:
                    stream.write(data)
            for path, mtime in replaced.items():
                with open(path, "wb") as stream:
                    stream.write(b"%PDF-1.4\ntorn" + (b" again" if scenario == "1 % replaced" else b""))
                if scenario != "1 % replaced":
                    os.utime(path, ns=(mtime, mtime))

        arguments = {"unchanged": ["--from", listing, *given, "--resume"],
                     "1 % replaced": ["--from", listing, *given, "--resume"],
                     "20,000 missing paths, --jobs 2": ["--from", missing, *given, "--resume", "-j", "2"],
                     # The others' records stay, untaken.
                     "one folder (1,000 files)": [os.path.dirname(paths[0]), *given, "--resume"]}
        for scenario in RESUME_SCENARIOS:
            best = {checkout: (float("inf"),) * 4 for checkout in checkouts}
            for _round in range(rounds):
                for checkout in checkouts:
                    prepare(scenario)
                    wall, cpu, code, peak, own = resume_command(checkout, module_dir, arguments[scenario])
                    best[checkout] = tuple(map(min, best[checkout], (wall, cpu, peak, own)))
            shown = "; ".join(f"{checkout}: {wall:.2f} s wall, {cpu:.2f} s CPU, peak {peak:.0f} MB "
                              f"(the command {own:.0f} MB)" for checkout, (wall, cpu, peak, own) in best.items())
            print(f"--resume, {scenario}: {shown}  (min of {rounds}; load {load()}, last exit {code})")
    print(f"load average at the end: {load()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder", nargs="?", default=DOCS)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--few", type=int, default=600)
    parser.add_argument("--paths", type=int, default=1_000_000)
    parser.add_argument("--jobs", default="1,2,4,8")
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--dask-only", action="store_true",
                        help="only the LocalCluster against the own pool, and the time to stop each")
    parser.add_argument("--resume-cost", metavar="CHECKOUTS",
                        help="only the cost of --resume, of each of these checkouts (comma-separated)")
    parser.add_argument("--module-dir", help="where every checkout's _lumret is taken from (--resume-cost)")
    parser.add_argument("--records", type=int, default=100_000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    if args.resume_cost:
        resume_cost(args.resume_cost.split(","), args.module_dir, args.records, args.rounds)
        return
    jobs = [int(j) for j in args.jobs.split(",")]

    print(f"load average at the start: {load()}  ({os.cpu_count()} processors)")
    if os.environ.get("PYTHONDONTWRITEBYTECODE"):
        print("PYTHONDONTWRITEBYTECODE is set: each worker compiles the package as it starts")
    files = sample(walk(args.folder), args.files)
    megabytes = sum(os.path.getsize(p) for p in files) / 1e6
    print(f"{len(files)} files, {megabytes:.0f} MB, declared profile else {DEFAULT}")

    through_driver(files, 8)  # warm the page cache
    if args.dask_only:
        print(f"LocalCluster against the own pool:")
        on_dask(sample(walk(args.folder), args.few), files, jobs[-1])
        for number in (signal.SIGINT, signal.SIGTERM):
            for dask in (False, True):
                seconds, code = stop_time(files, jobs[-1], number, dask)
                print(f"  {signal.Signals(number).name} with {jobs[-1]} workers busy"
                      f"{' (--dask local)' if dask else ''}: the command exits {seconds:.2f} s after (exit {code})")
            for after in (1.0, 2.0, 3.0):
                seconds, code = stop_time(files, jobs[-1], number, True, after)
                print(f"  {signal.Signals(number).name} {after:g} s after the start of --dask local (the cluster "
                      f"starting): the command exits {seconds:.2f} s after (exit {code})")
        print(f"load average at the end: {load()}")
        return
    alone = one = float("inf")
    for _ in range(2):
        alone = min(alone, in_process(files))
        one = min(one, through_driver(files, 1))
    print(f"in-process, one after another: {alone:.1f} s, {len(files) / alone:.1f} files/s")
    print(f"driver, 1 worker: {one:.1f} s; cost per file over in-process: {(one - alone) / len(files) * 1000:.2f} ms")
    missing = [f"/nonexistent/{i}.pdf" for i in range(20000)]
    bare = min(in_process(missing) for _ in range(2))
    isolated = min(through_driver(missing, 1) for _ in range(2))
    print(f"20,000 missing files: in-process {bare * 1e6 / len(missing):.0f} us a file, through one worker "
          f"{isolated * 1e6 / len(missing):.0f} us: the isolation costs {(isolated - bare) * 1e6 / len(missing):.0f} "
          "us a file")
    for chosen in (sample(walk(args.folder), args.few), files):
        print(f"driver on {len(chosen)} files:")
        speed_ups(chosen, jobs)
    for dask in (False, True) if dask_present(args) else (False,):
        for number in (signal.SIGINT, signal.SIGTERM):
            seconds, code = stop_time(files, jobs[-1], number, dask)
            print(f"{signal.Signals(number).name} with {jobs[-1]} workers busy{' (--dask local)' if dask else ''}: "
                  f"the command exits {seconds:.2f} s after (exit status {code})")
        if dask:
            for number in (signal.SIGINT, signal.SIGTERM):
                for after in (1.0, 2.0, 3.0):
                    seconds, code = stop_time(files, jobs[-1], number, True, after)
                    print(f"{signal.Signals(number).name} {after:g} s after the start of --dask local (the cluster "
                          f"starting): the command exits {seconds:.2f} s after (exit status {code})")

    print(f"a worker's start until it is ready: alone {worker_start(1) * 1000:.0f} ms, {jobs[-1]} at once "
          f"{worker_start(jobs[-1]) * 1000:.0f} ms (best of 5)")
    small = min(files, key=os.path.getsize)
    one, two = start_up(small)
    print(f"start-up: one file {one * 1000:.0f} ms, a collection of two {two * 1000:.0f} ms "
          f"(best of 10, {os.path.getsize(small)} bytes)")

    if dask_present(args):
        on_dask(sample(walk(args.folder), args.few), files, jobs[-1])
    else:
        print("LocalCluster: skipped" + ("" if args.no_dask else ", no Dask"))

    points, lines, elapsed = memory_over_paths(args.paths, jobs[-1])
    points = [point for point in points if point[1]]
    points = [points[int(i * len(points) / 8)] for i in range(8)] + points[-1:] if len(points) > 9 else points
    shown = ", ".join(f"{done:,}: {kib / 1024:.0f} MB" for done, kib in points)
    print(f"{args.paths:,} paths listed: {lines:,} records in {elapsed:.0f} s; the command's resident memory "
          f"after (about) so many records: {shown}")
    print(f"load average at the end: {load()}")


if __name__ == "__main__":
    main()

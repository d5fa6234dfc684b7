"""What Dask workers that cannot see the files cost the command.

Run by hand, as root (each worker sees an empty file system over the data,
in a mount namespace of its own, as a machine without the share would):

    scripts/python bench/blind_workers.py [--folders N] [--paths N] [--runs N]
        [--src DIR]

Shapes, each with one and with two workers (two threads each) blind to
every folder:
- --folders one-file folders (10,000);
- one folder of --paths files (9,000);
- --paths files at the bare mount point (the folder opens, empty): each
  file is judged on its own, not its folder.
The command gives up the files no worker can open at once
(LUMRET_TEST_DASK_WAIT=0: no wait for other workers to join), so that the
work is measured, not the wait.
For each: the command's wall time from its start to its exit with "N files
were not validated", and its CPU time (user + system), the best of --runs
(3); and how many files the workers' validating processes were given.
--src names the folder holding the lumret package to measure (default:
this checkout's src), so that two versions are measured side by side. The
machine may be shared: the load average is printed at the start and the
end.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import measured  # noqa: E402
import pdfbuild  # noqa: E402

HIDING = ["unshare", "--mount", "sh", "-c", 'mount -t tmpfs none "$0" && exec "$@"']


def make_data(root, folders, paths):
    document = pdfbuild.document()
    for i in range(folders):
        os.makedirs(os.path.join(root, "many", f"f{i:05d}"))
        with open(os.path.join(root, "many", f"f{i:05d}", "one.pdf"), "wb") as out:
            out.write(document)
    for shape in ("one", "bare"):
        os.makedirs(os.path.join(root, shape))
        for i in range(paths):
            with open(os.path.join(root, shape, f"d{i:05d}.pdf"), "wb") as out:
                out.write(document)


def start(command, environment, log=None):
    return subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL if log is None else log)


def cluster(work, hidden, workers, environment):
    """(address, processes) of a scheduler and ``workers`` workers blind to
    the folder ``hidden``."""
    where = os.path.join(work, "scheduler.json")
    if os.path.exists(where):
        os.unlink(where)
    processes = [start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                        "0", "--no-dashboard", "--scheduler-file", where], environment)]
    while not (os.path.exists(where) and os.path.getsize(where)):
        time.sleep(0.05)
    with open(where) as stream:
        address = json.load(stream)["address"]
    for index in range(workers):
        processes.append(start([*HIDING, hidden, sys.executable, "-m", "distributed.cli.dask_worker", address,
                                "--nthreads", "2", "--nworkers", "1", "--no-dashboard", "--name", f"blind{index}"],
                               environment))
    from distributed import Client

    with Client(address) as client:
        client.wait_for_workers(workers, timeout=300)
    return address, processes


def measure(args, work, data, shape, workers, environment):
    hidden = os.path.join(data, shape) if shape == "bare" else data
    address, processes = cluster(work, hidden, workers, environment)
    log = os.path.join(work, "taken.log")
    best = None
    try:
        for _ in range(args.runs):
            if os.path.exists(log):
                os.unlink(log)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            started = time.monotonic()
            result = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "validate.py"),
                                     os.path.join(data, shape), "-q", "--jsonl", os.devnull, "--dask", address],
                                    capture_output=True, env=dict(environment, LUMRET_TEST_DASK_WAIT="0"))
            wall = time.monotonic() - started
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            said = [line for line in result.stderr.decode().splitlines() if "were not validated" in line]
            taken = 0
            if os.path.exists(log):
                with open(log, encoding="utf-8", errors="replace") as stream:
                    taken = sum(1 for line in stream if line.startswith("file "))
            if best is None or wall < best[0]:
                best = (wall, cpu, taken, said[0] if said else result.stderr.decode().strip()[-200:])
    finally:
        for process in processes:
            process.kill()
            process.wait()
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folders", type=int, default=10000)
    parser.add_argument("--paths", type=int, default=9000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--src", default=os.path.join(ROOT, "src"))
    args = parser.parse_args()
    import _lumret

    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join([os.path.abspath(args.src), os.path.dirname(_lumret.__file__)])
    print(f"{measured.load_line('at the start')}; lumret from {args.src}")
    with tempfile.TemporaryDirectory() as work:
        # The workers, started with this environment, are given the log through it.
        environment["LUMRET_TEST_LOG"] = os.path.join(work, "taken.log")
        data = os.path.join(work, "data")
        make_data(data, args.folders, args.paths)
        for shape, text in (("many", f"{args.folders} one-file folders"), ("one", f"one folder of {args.paths}"),
                            ("bare", f"{args.paths} at the bare mount point")):
            for workers in (1, 2):
                wall, cpu, taken, said = measure(args, work, data, shape, workers, environment)
                print(f"{text}, {workers} blind worker(s): {wall:.2f} s wall, {cpu:.2f} s CPU (command), "
                      f"{taken} files given to validating processes: {said}")
    print(measured.load_line("at the end"))


if __name__ == "__main__":
    main()

"""How soon a stop ends a resume while it rewrites its outputs.

Run by hand: scripts/python bench/stop_during_rewrite.py [--records N] [--rounds N]

An output of N records (100,000) of files gone since and one of a.pdf with
another size than it has: a resume validates a.pdf again and ends by
rewriting the output without its old record. SIGTERM, then SIGINT, is sent
as the rewritten copy appears beside the output; prints the exit status and
the seconds from the signal to the exit (min and max of the rounds), and
the load average, since the machine may be shared.
"""
import argparse
import glob
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "src"), os.path.join(HERE, "..", "tests", "python")]

import measured  # noqa: E402
import pdfbuild  # noqa: E402
from lumret.records import Record  # noqa: E402


def outputs(folder, count):
    with open(os.path.join(folder, "a.pdf"), "wb") as stream:
        stream.write(pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B")))
    for name in glob.glob(os.path.join(folder, "r.jsonl*")) + glob.glob(os.path.join(folder, ".r.jsonl*")):
        os.unlink(name)
    gone = Record("gone/0.pdf", 1000, "1b", "pass", mtime=1.0).to_json().encode()
    with open(os.path.join(folder, "r.jsonl"), "wb") as stream:
        stream.write(Record("a.pdf", 1, "1b", "pass", mtime=1.0).to_json().encode() + b"\n")
        stream.write(b"".join(gone.replace(b"gone/0.pdf", b"gone/%d.pdf" % i) + b"\n" for i in range(count)))


def stopped_resume(folder, number):
    """(status, seconds from the signal to the exit, what was said)."""
    command = [sys.executable, "-S", os.path.join(HERE, "..", "scripts", "validate.py"), "a.pdf", "--jsonl",
               "r.jsonl", "--resume", "-q", "--profile", "1b"]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    process = subprocess.Popen(command, cwd=folder, env=env, stderr=subprocess.PIPE)
    while not glob.glob(os.path.join(folder, ".r.jsonl.lumret-*.tmp")) and process.poll() is None:
        time.sleep(0.002)
    sent = time.monotonic()
    process.send_signal(number)
    said = process.communicate()[1]
    return process.returncode, time.monotonic() - sent, said.decode().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    print(f"{measured.load_line('at the start')}; {args.records} records")
    with tempfile.TemporaryDirectory() as folder:
        for number in (signal.SIGTERM, signal.SIGINT):
            seen = []
            for _ in range(args.rounds):
                outputs(folder, args.records)
                seen.append(stopped_resume(folder, number))
            times = sorted(seconds for _status, seconds, _said in seen)
            print(f"{signal.Signals(number).name}: status {sorted({status for status, _s, _t in seen})}, "
                  f"{times[0]:.3f}-{times[-1]:.3f} s, said {sorted({said for _s, _t, said in seen})}")


if __name__ == "__main__":
    main()

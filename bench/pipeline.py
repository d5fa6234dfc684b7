"""The whole pipeline's speed, memory and thread scaling, against Apache
PDFBox Preflight on the same files when it is installed, in one run.

Run by hand: scripts/python bench/pipeline.py [--docs DIR] [--manifest TSV] [--cpu N]

Prints:
- the corpus pass: the manifest's PDF/A-1b files validated one after another,
  best of 10 passes in this process;
- the 100-, 1,000- and 5,000-page text documents, each in fresh child
  processes: the first call of a process, the steady state after it (best of
  the later calls), MB/s, and the peak resident memory of the process;
- thread scaling: 8 copies validated on 8 threads against one after another,
  for the corpus files and the 100- and 1,000-page documents, and beside
  them the machine's own ceiling: a CPU loop in 8 processes at once against
  one after another;
- PDFBox Preflight's best warm pass over the same files in one JVM (Debian's
  libpdfbox2-java), and our speed against it as a ratio;
- profiles for collections, on up to 400 real manuals (--manuals; only this
  part runs with --profiles-only): the refusal of the files that declare no
  profile against a whole validation of them (what a refusal cost when the
  declaration was read after the inspections), "declared, else a default" in
  one call against the refused call and a second one, and two profiles in
  one validate_pdf_profiles call against two validate_pdf calls.
The machine is shared, so the load average is printed at the start and the
end, and so is each processor's speed: on a shared virtual machine some run a
CPU loop at half the speed of others, and which one a run lands on can
outweigh a change. --cpu N runs our serial measurements on processor N only,
for comparing two builds one after the other on the same processor.
The documents are made by bench/make_text_documents.sh into --docs (kept there
for the next run). Java sources are compiled into the cache directory.
"""
import argparse
import hashlib
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import _lumret

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "lumret")
PAGES = (100, 1000, 5000)
A1B = _lumret.ValidationProfile.PDF_A_1B
JAVA_DIR = "/usr/share/java"
# Preflight needs javax.activation and JAXB's API, which Java 11 and later
# leave out and Debian's package does not pull in.
PDFBOX_JARS = ("preflight.jar", "pdfbox2.jar", "fontbox2.jar", "xmpbox.jar", "commons-logging.jar",
               "javax.activation.jar", "jaxb-api.jar")

PREFLIGHT_BENCH = r"""
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import org.apache.pdfbox.preflight.Format;
import org.apache.pdfbox.preflight.PreflightConfiguration;
import org.apache.pdfbox.preflight.PreflightDocument;
import org.apache.pdfbox.preflight.ValidationResult;
import org.apache.pdfbox.preflight.exception.SyntaxValidationException;
import org.apache.pdfbox.preflight.parser.PreflightParser;

// Arguments: NAME PASSES LIMIT LISTFILE ... ; LIMIT is "default" (Preflight
// stops a file's page tree after 10,000 errors) or "whole" (no limit, every
// page is validated). Prints one JSON line per group with its best pass in
// seconds, after every group has run once to warm the JVM, how many files were
// judged valid and how many raised instead, and from the last pass the errors
// found and how many files Preflight stopped early.
public class PreflightBench {
    static final String STOPPED = "page tree validation process aborted";

    // null: the parser's own, which is the PDF/A-1b one with its 10,000 limit
    static PreflightConfiguration configuration(boolean whole) {
        if (!whole) return null;
        PreflightConfiguration config = PreflightConfiguration.createPdfA1BConfiguration();
        config.setMaxErrors(Integer.MAX_VALUE);
        return config;
    }

    // tally: [0] invalid, [1] valid, [2] raised, [3] errors, [4] stopped early
    static void validate(File file, boolean whole, long[] tally) {
        try {
            PreflightParser parser = new PreflightParser(file);
            ValidationResult result;
            try {
                parser.parse(Format.PDF_A1B, configuration(whole));
                try (PreflightDocument document = parser.getPreflightDocument()) {
                    document.validate();
                    result = document.getResult();
                }
            } catch (SyntaxValidationException e) {
                result = e.getResult();
            }
            tally[result != null && result.isValid() ? 1 : 0]++;
            if (result == null) return;
            tally[3] += result.getErrorsList().size();
            for (ValidationResult.ValidationError error : result.getErrorsList()) {
                if (error.getDetails() != null && error.getDetails().endsWith(STOPPED)) {
                    tally[4]++;
                    break;
                }
            }
        } catch (Throwable e) {
            tally[2]++;
        }
    }

    static double pass(List<String> files, boolean whole, long[] tally) {
        long start = System.nanoTime();
        java.util.Arrays.fill(tally, 0);
        for (String path : files) validate(new File(path), whole, tally);
        return (System.nanoTime() - start) / 1e9;
    }

    public static void main(String[] args) throws Exception {
        for (int i = 0; i + 3 < args.length; i += 4) {
            List<String> files = Files.readAllLines(Paths.get(args[i + 3]));
            pass(files, args[i + 2].equals("whole"), new long[5]);
        }
        for (int i = 0; i + 3 < args.length; i += 4) {
            List<String> files = Files.readAllLines(Paths.get(args[i + 3]));
            int passes = Integer.parseInt(args[i + 1]);
            boolean whole = args[i + 2].equals("whole");
            long[] tally = new long[5];
            double best = Double.MAX_VALUE;
            for (int p = 0; p < passes; p++) best = Math.min(best, pass(files, whole, tally));
            System.out.println("{\"name\":\"" + args[i] + "\",\"best\":" + best + ",\"valid\":" + tally[1]
                + ",\"raised\":" + tally[2] + ",\"errors\":" + tally[3] + ",\"stopped\":" + tally[4]
                + ",\"files\":" + files.size() + "}");
            System.out.flush();
        }
    }
}
"""


def validate(path, profile=A1B):
    try:
        _lumret.validate_pdf(path, profile)
    except _lumret.ValidationError:
        pass


def best_of(count, run, clock=time.perf_counter):
    best = float("inf")
    for _ in range(count):
        start = clock()
        run()
        best = min(best, clock() - start)
    return best


def manual_files(directory, count=400):
    """The first `count` PDF files under `directory`, in name order."""
    files = []
    for root, dirs, names in os.walk(directory):
        dirs.sort()
        files += [os.path.join(root, n) for n in sorted(names) if n.lower().endswith(".pdf")]
        if len(files) >= count:
            break
    return files[:count]


def refused(path):
    """Whether the file declares no profile, and validate_pdf refuses it."""
    try:
        _lumret.validate_pdf(path)
    except _lumret.ValidationError as error:
        return str(error).startswith("document does not declare")
    return False


def profiles_for_collections(manuals, passes=3):
    A2B, UA1 = _lumret.ValidationProfile.PDF_A_2B, _lumret.ValidationProfile.PDF_UA_1
    files = manual_files(manuals)
    undeclared = [path for path in files if refused(path)]
    megabytes = sum(map(os.path.getsize, files)) / 1e6
    # Processor time of this thread: the engine runs on it, and on a shared
    # machine it moves much less with the load than the time on the clock.
    print(f"\n== profiles for collections: {len(files)} manuals ({megabytes:.0f} MB), {len(undeclared)} declare "
          f"no profile (best of {passes}, processor time of the calling thread)")

    def run_all(call):
        def run():
            for path in undeclared:
                try:
                    call(path)
                except _lumret.ValidationError:
                    pass
        return best_of(passes, run, time.thread_time)

    def refused_then_default(path):
        try:
            _lumret.validate_pdf(path)
        except _lumret.ValidationError:
            _lumret.validate_pdf(path, A2B)

    rows = [
        ("refusal (MissingProfile)", run_all(_lumret.validate_pdf)),
        ("full validation, 2b (the refusal before)", run_all(lambda path: _lumret.validate_pdf(path, A2B))),
        ("default_profile=2b, one call", run_all(lambda path: _lumret.validate_pdf(path, default_profile=A2B))),
        ("refused call, then 2b", run_all(refused_then_default)),
        ("validate_pdf_profiles [2b, ua1]", run_all(lambda path: _lumret.validate_pdf_profiles(path, [A2B, UA1]))),
        ("validate_pdf 2b + validate_pdf ua1",
         run_all(lambda path: (_lumret.validate_pdf(path, A2B), _lumret.validate_pdf(path, UA1)))),
    ]
    for name, seconds in rows:
        print(f"{name:>42} {seconds:>8.3f} s ({1000 * seconds / max(1, len(undeclared)):.3f} ms per file)")


def load_line(when):
    one, five, fifteen = os.getloadavg()
    return f"load average {when}: {one:.2f} {five:.2f} {fifteen:.2f} ({os.cpu_count()} cores)"


def cpu_speeds(count=1_000_000):
    """The same CPU loop on each processor in turn: on a shared virtual
    machine some are much slower than others, and a measurement is only as
    fast as the processor it landed on (see --cpu)."""
    import multiprocessing
    context = multiprocessing.get_context("fork")
    speeds = {}
    for cpu in sorted(os.sched_getaffinity(0)):
        queue = context.Queue()

        def timed(cpu=cpu, queue=queue):
            os.sched_setaffinity(0, {cpu})
            queue.put(best_of(3, lambda: spin(count)))

        worker = context.Process(target=timed)
        worker.start()
        speeds[cpu] = queue.get()
        worker.join()
    fastest = min(speeds.values())
    return "processor speeds (a CPU loop, fastest = 1.00): " + " ".join(
        f"{cpu}:{fastest / seconds:.2f}" for cpu, seconds in speeds.items())


def corpus_files(manifest):
    base = os.path.dirname(os.path.abspath(manifest))
    with open(manifest, encoding="utf-8") as fh:
        header = fh.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in fh]
    files = [os.path.join(base, row["path"]) for row in rows if row.get("profile") == "1b"]
    missing = [path for path in files if not os.path.isfile(path)]
    if missing:
        sys.exit(f"the manifest lists {len(missing)} files that are not in the corpus, such as {missing[0]}")
    return files


def text_documents(directory):
    paths = {n: os.path.join(directory, f"text-{n}-a1b.pdf") for n in PAGES}
    missing = [str(n) for n, path in paths.items() if not os.path.exists(path)]
    if missing:
        print(f"making the {', '.join(missing)}-page documents in {directory}", flush=True)
        subprocess.run(["bash", os.path.join(HERE, "make_text_documents.sh"), directory, *missing], check=True)
    return paths


def child_main(path, calls):
    """In a fresh process: times each call and reports the peak memory."""
    baseline = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    times = []
    for _ in range(calls):
        start = time.perf_counter()
        validate(path)
        times.append(time.perf_counter() - start)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"times": times, "baseline_kb": baseline, "peak_kb": peak}))


def fresh_processes(path, processes=3, calls=3):
    results = []
    for _ in range(processes):
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", path, str(calls)],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        results.append(json.loads(out))
    return results


def large_documents(paths):
    print("\n== large documents, each in fresh processes (3 processes, 3 calls each)")
    print(f"{'pages':>6} {'MB':>6} {'first':>8} {'steady':>8} {'first/steady':>12} {'MB/s':>7} "
          f"{'peak RSS':>9} {'baseline':>9} {'2xfile+50':>9}")
    steady_times = {}
    for pages, path in paths.items():
        with open(path, "rb") as fh:  # into the page cache before the first call
            size = len(fh.read())
        runs = fresh_processes(path)
        first = min(r["times"][0] for r in runs)
        steady = min(t for r in runs for t in r["times"][1:])
        peak = max(r["peak_kb"] for r in runs) / 1024
        baseline = max(r["baseline_kb"] for r in runs) / 1024
        mb = size / 1e6
        steady_times[pages] = steady
        print(f"{pages:>6} {mb:>6.1f} {first:>8.3f} {steady:>8.3f} {first / steady:>11.2f}x {mb / steady:>7.1f} "
              f"{peak:>7.0f}MB {baseline:>7.0f}MB {2 * size / 2**20 + 50:>7.0f}MB")
    return steady_times


def thread_scaling(name, files, scratch):
    """8 copies of the files, one set per thread, against the same 8 sets one
    after another. Copies, so that no two threads read the same file."""
    sets = []
    for copy in range(8):
        directory = os.path.join(scratch, f"{name}-{copy}")
        os.makedirs(directory)
        copied = []
        for index, path in enumerate(files):
            target = os.path.join(directory, f"{index}.pdf")
            shutil.copyfile(path, target)
            copied.append(target)
        sets.append(copied)

    def one_set(paths):
        for path in paths:
            validate(path)

    def serial():
        for paths in sets:
            one_set(paths)

    def threaded():
        threads = [threading.Thread(target=one_set, args=(paths,)) for paths in sets]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    one_set(sets[0])
    serial_time = best_of(3, serial)
    threaded_time = best_of(3, threaded)
    print(f"{name:>22} {serial_time:>9.3f} {threaded_time:>9.3f} {serial_time / threaded_time:>8.2f}x")


def spin(count):
    total = 0
    for i in range(count):
        total += i
    return total


def spin_after(barrier, count):
    barrier.wait()
    spin(count)


def machine_ceiling(count=2_000_000):
    """One CPU-bound loop in 8 processes at once against 8 times one after
    another: what this machine gives eight-way work that shares nothing, the
    bound the thread rows are read against (on a shared virtual machine it
    is often well under 8)."""
    import multiprocessing
    context = multiprocessing.get_context("fork")

    def parallel():
        barrier = context.Barrier(9)
        workers = [context.Process(target=spin_after, args=(barrier, count)) for _ in range(8)]
        for w in workers:
            w.start()
        barrier.wait()
        start = time.perf_counter()
        for w in workers:
            w.join()
        return time.perf_counter() - start

    serial_time = best_of(3, lambda: [spin(count) for _ in range(8)])
    parallel_time = min(parallel() for _ in range(3))
    print(f"{'machine ceiling':>22} {serial_time:>9.3f} {parallel_time:>9.3f} {serial_time / parallel_time:>8.2f}x"
          "   (a CPU loop in 8 processes)")


def pdfbox_classpath():
    jars = [os.path.join(JAVA_DIR, jar) for jar in PDFBOX_JARS]
    missing = [jar for jar in jars if not os.path.exists(jar)]
    if missing or not shutil.which("javac"):
        return None, ("not installed (apt-get install libpdfbox2-java libactivation-java libjaxb-api-java "
                      "default-jdk-headless)")
    return os.pathsep.join(jars), ""


def compile_preflight_bench(classpath):
    """The compiled program's directory, one per version of its source, so
    that checkouts with different versions do not overwrite each other's."""
    version = hashlib.sha256(PREFLIGHT_BENCH.encode()).hexdigest()[:16]
    directory = os.path.join(CACHE, "bench-preflight", version)
    if not os.path.exists(os.path.join(directory, "PreflightBench.class")):
        part = f"{directory}.part-{os.getpid()}"
        os.makedirs(part)
        source = os.path.join(part, "PreflightBench.java")
        with open(source, "w") as fh:
            fh.write(PREFLIGHT_BENCH)
        subprocess.run(["javac", "-nowarn", "-cp", classpath, "-d", part, source], check=True)
        try:
            os.rename(part, directory)
        except OSError:  # made meanwhile by another run
            shutil.rmtree(part)
    return directory


def preflight(groups, scratch):
    """groups: (name, passes, files[, whole]); whole: lift Preflight's limit
    of 10,000 errors, after which it stops validating a file's pages (off by
    default). Returns {name: {"best": best pass in seconds, "errors": errors
    found, "stopped": files stopped early at the limit, ...}}."""
    classpath, why = pdfbox_classpath()
    if classpath is None:
        print(f"\nPDFBox Preflight: {why}")
        return {}
    classes = compile_preflight_bench(classpath)
    args = []
    for name, passes, files, *whole in groups:
        listing = os.path.join(scratch, f"{name}.list")
        with open(listing, "w") as fh:
            fh.write("".join(f"{path}\n" for path in files))
        args += [name, str(passes), "whole" if whole and whole[0] else "default", listing]
    out = subprocess.run(["java", "-Dorg.apache.commons.logging.Log=org.apache.commons.logging.impl.NoOpLog",
                          "-cp", classes + os.pathsep + classpath, "PreflightBench", *args],
                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    results = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    print("\n== PDFBox Preflight 2.0 (one warm JVM: every group once, then its best pass)")
    for r in results:
        print(f"{r['name']:>22} {r['best']:>9.3f} s ({r['files']} files: {r['valid']} judged valid, "
              f"{r['raised']} raised)")
    return {r["name"]: r for r in results}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--manifest", default=os.path.join(HERE, "..", "..", "shared", "corpus", "manifest.tsv"))
    parser.add_argument("--docs", default=os.path.join(CACHE, "bench-documents"),
                        help="directory of the generated text documents (made when missing)")
    parser.add_argument("--passes", type=int, default=10, help="corpus passes (default 10)")
    parser.add_argument("--no-pdfbox", action="store_true", help="skip PDFBox Preflight")
    parser.add_argument("--cpu", type=int, help="run the serial measurements (ours, not PDFBox's) on this "
                        "processor only, for comparing builds on a machine whose processors differ in speed")
    parser.add_argument("--manuals", default="/work/docs/root/usr/share/doc/texlive-doc",
                        help="real documents for the profiles part (default: Debian's TeX Live documentation)")
    parser.add_argument("--profiles-only", action="store_true", help="run only the profiles part")
    parser.add_argument("--child", nargs=2, metavar=("PDF", "CALLS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child_main(args.child[0], int(args.child[1]))
        return

    print(load_line("at the start"))
    if args.profiles_only:
        if args.cpu is not None:
            os.sched_setaffinity(0, {args.cpu})
        profiles_for_collections(args.manuals)
        print("\n" + load_line("at the end"))
        return
    print(cpu_speeds())
    every_cpu = os.sched_getaffinity(0)
    if args.cpu is not None:
        os.sched_setaffinity(0, {args.cpu})
        print(f"serial measurements on processor {args.cpu} only")
    corpus = corpus_files(args.manifest)
    docs = text_documents(os.path.abspath(args.docs))

    print(f"\n== corpus pass: {len(corpus)} PDF/A-1b files, {sum(map(os.path.getsize, corpus)) / 1e6:.1f} MB, "
          f"best of {args.passes} passes in this process")
    corpus_time = best_of(args.passes, lambda: [validate(path) for path in corpus])
    print(f"{corpus_time:.3f} s ({1000 * corpus_time / len(corpus):.3f} ms per file)")

    steady = large_documents(docs)

    with tempfile.TemporaryDirectory(prefix="lumret-bench-") as scratch:
        os.sched_setaffinity(0, every_cpu)
        print("\n== thread scaling: 8 copies on 8 threads against one after another (best of 3)")
        print(f"{'':>22} {'serial':>9} {'threads':>9} {'speed-up':>9}")
        thread_scaling("corpus files", corpus, scratch)
        thread_scaling("100 pages", [docs[100]], scratch)
        thread_scaling("1000 pages", [docs[1000]], scratch)
        machine_ceiling()

        pdfbox = {} if args.no_pdfbox else preflight(
            [("corpus files", args.passes, corpus)] + [(f"{n} pages", 3, [docs[n]]) for n in PAGES], scratch)

    if os.path.isdir(args.manuals):
        profiles_for_collections(args.manuals)
    if pdfbox:
        print("\n== PDFBox Preflight's best warm time against ours (higher: we are faster)")
        ours = {"corpus files": corpus_time, **{f"{n} pages": steady[n] for n in PAGES}}
        for name, theirs in pdfbox.items():
            print(f"{name:>22} {theirs['best']:>9.3f} s / {ours[name]:>7.3f} s = {theirs['best'] / ours[name]:6.1f}x")
    print("\n" + load_line("at the end"))


if __name__ == "__main__":
    main()

"""scripts/validate.py: output and exit codes; scripts/validate: what a second run redoes."""
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import pdfbuild

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
SCRIPT = os.path.join(SCRIPTS, "validate.py")
ENCRYPT = "/Encrypt << /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"


def run(*args, encoding=None, stdout=subprocess.PIPE, text=True):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    if encoding:
        env["PYTHONIOENCODING"] = encoding
    return subprocess.run([sys.executable, SCRIPT, *args], stdout=stdout, stderr=subprocess.PIPE, text=text,
                          env=env)


@pytest.fixture
def files(tmp_path):
    plain = tmp_path / "plain.pdf"
    plain.write_bytes(pdfbuild.document())
    encrypted = tmp_path / "encrypted.pdf"
    encrypted.write_bytes(pdfbuild.document(trailer=ENCRYPT))
    return plain, encrypted


def test_text_json_and_exit_codes(files):
    plain, encrypted = files
    result = run(str(encrypted), "--profile", "2b")
    assert result.returncode == 2
    assert result.stdout == (
        "Preliminary PDF/A validation\nProfile: PDF/A-2b\nResult: failed\nChecks: 1 passed, 1 failed, 2 total\n"
        "Document: PDF 1.4, 0 page(s), 4 object(s)\n"
        "[PDFA2B-ENCRYPTION-001] Conformance: PDF/A-1b does not permit encryption\n")
    result = run(str(encrypted), "--json", "--profile", "1b")
    assert result.returncode == 2
    assert result.stdout == ('{"file":"' + str(encrypted) + '","profile":"1b","valid":false,"failures":'
                             '[{"rule":"PDFA1B-ENCRYPTION-001","message":"PDF/A-1b does not permit encryption"}],'
                             '"error":null}\n')
    declared = plain.with_name("declared.pdf")
    declared.write_bytes(pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B")))
    result = run(str(declared))
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith("Preliminary PDF/A validation\nProfile: PDF/A-1b\n"
                                    "Result: no failures in implemented checks\n")
    result = run(str(plain), "--profile", "ua1")
    assert result.stdout.startswith("Preliminary PDF/A validation\nProfile: PDF/UA-1\n")
    assert result.returncode in (0, 2)


@pytest.mark.parametrize("args,message", [
    (["{plain}"], "document does not declare a PDF/A or PDF/UA validation profile, declare it with --profile"),
    (["{plain}", "--profile", "ua2"], "validation profile PDF/UA-2 is not implemented yet"),
    (["{missing}", "--profile", "1b"], "could not read input: No such file or directory (os error 2)"),
])
def test_errors_exit_1_with_the_message(files, tmp_path, args, message):
    plain, _ = files
    args = [a.format(plain=plain, missing=tmp_path / "missing.pdf") for a in args]
    result = run(*args)
    assert result.returncode == 1
    assert result.stdout == ""
    assert result.stderr == message + "\n"


def one_file_documents(tmp_path):
    """A PDF/A-2b file that passes, and one that declares a PDF/A and a
    PDF/UA part (the UA part fails: no structure)."""
    passing = tmp_path / "a2b.pdf"
    passing.write_bytes(pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="B")))
    both = tmp_path / "both.pdf"
    both.write_bytes(pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="B", ua_part="1")))
    return {"a2b": str(passing), "both": str(both)}


# The one-file form reports each profile asked (each once, in order), or
# each part a document declares, and exits with the worst: an error (1)
# before a failure (2). A refused profile does not hide the others' reports.
@pytest.mark.parametrize("args,profiles,status,stderr", [
    (["{a2b}", "--profile", "ua1", "--profile", "2b"], ["ua1", "2b"], 2, ""),
    (["{a2b}", "--profile", "2b", "--profile", "ua1", "--profile", "2b"], ["2b", "ua1"], 2, ""),
    (["{a2b}", "--profile", "2b"], ["2b"], 0, ""),
    (["{both}"], ["2b", "ua1"], 2, ""),
    (["{both}", "--profile", "ua1"], ["ua1"], 2, ""),
    (["{a2b}", "--profile", "2b", "--profile", "4"], ["2b"], 1, "validation profile PDF/A-4 is not implemented yet\n"),
], ids=["two profiles", "one given twice", "one profile", "declares both parts", "one part asked", "one refused"])
@pytest.mark.parametrize("form", ["fast", "collection command"])
def test_one_file_reports_every_profile_asked_or_declared(tmp_path, args, profiles, status, stderr, form):
    files = one_file_documents(tmp_path)
    # --limit takes the form through lumret.cli; the fast path never imports it.
    extra = ["--limit", "max_object_count=1000000"] if form == "collection command" else []
    args = [arg.format(**files) for arg in args] + extra
    result = run(*args, "--json")
    assert (result.returncode, result.stderr) == (status, stderr)
    reports = [json.loads(line) for line in result.stdout.splitlines()]
    assert [report["profile"] for report in reports] == profiles
    text = run(*args)
    assert (text.returncode, text.stderr) == (status, stderr)
    shown = [line for line in text.stdout.splitlines() if line.startswith("Profile: ")]
    assert shown == [f"Profile: {PROFILE_NAMES[code]}" for code in profiles]
    # One report after the other, a blank line between them.
    assert text.stdout.count("\n\nPreliminary PDF/A validation\n") == len(profiles) - 1


PROFILE_NAMES = {"2b": "PDF/A-2b", "ua1": "PDF/UA-1"}


USAGE = """\
usage: validate [-h] [--profile CODE] [--default-profile CODE] [--json]
                [--limit NAME=VALUE] [--from FILE] [-0] [--jsonl OUT]
                [--csv OUT] [--summary FILE] [--resume] [-j N]
                [--timeout SECONDS] [--max-memory SIZE] [--dask ADDRESS] [-q]
                [--html FILE] [--from-records RECORDS]
                [path ...]
"""


@pytest.mark.parametrize("args,error", [
    ([], "the following arguments are required: path"),
    (["{plain}", "--profile", "1B"], "argument --profile: invalid choice: '1B' (choose from '1b', '1a', '2b', '2a', "
                                     "'2u', '3b', '3a', '3u', '4', '4e', '4f', 'ua1', 'ua2')"),
    (["{plain}", "--profile"], "argument --profile: expected one argument"),
    (["{plain}", "--jsn"], "unrecognized arguments: --jsn"),
    (["{plain}", "--json=yes"], "argument --json: ignored explicit argument 'yes'"),
    (["{plain}", "--limit", "max_stream=1"], "argument --limit: invalid limit: 'max_stream=1' (NAME=VALUE, NAME one of "
                                             "max_input_size, max_decoded_stream_size, max_total_decoded_content_size, "
                                             "max_object_count, max_reference_depth, max_xref_revisions)"),
    (["{plain}", "--limit", "max_object_count=1K"], "argument --limit: invalid value for max_object_count: '1K'"),
    (["{plain}", "--limit", "max_input_size=-1"],
     "argument --limit: invalid value for max_input_size: '-1' (bytes; K, M, G allowed)"),
])
def test_usage_errors_exit_1_after_the_usage_line(files, args, error):
    plain = str(files[0])
    result = run(*(a.format(plain=plain) for a in args))
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr == USAGE + "validate: error: " + error.format(plain=plain) + "\n"


def special_file(tmp_path, kind):
    path = tmp_path / f"{kind}.pdf"
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "device":
        os.symlink("/dev/zero", path)
    else:
        import socket

        server = socket.socket(socket.AF_UNIX)
        server.bind(str(path))
        return path, server
    return path, None


@pytest.mark.parametrize("kind", ["fifo", "device", "socket"])
def test_a_fifo_device_or_socket_is_refused_unopened(tmp_path, kind):
    path, server = special_file(tmp_path, kind)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    for args in ([str(path)], [str(path), "--limit", "max_object_count=500"]):  # the fast path, and the other one
        result = subprocess.run([sys.executable, SCRIPT, *args, "--profile", "1b"], capture_output=True, text=True,
                                env=env, timeout=60)
        assert (result.returncode, result.stdout, result.stderr) == (1, "", "not a regular file\n")
    if server:
        server.close()
    link = tmp_path / "link.pdf"
    link.symlink_to(tmp_path / "target.pdf")
    (tmp_path / "target.pdf").write_bytes(pdfbuild.document(metadata=pdfbuild.xmp(part="1", conformance="B")))
    assert run(str(link)).returncode == 0


TEXNEGAR = "/usr/share/doc/texlive-doc/latex/texnegar/texnegar-luatex-glyph.pdf"


def content_past_the_decoded_size_limit(tmp_path):
    # 40 MiB of content in a stream of 41 KB: past the default limit of 32 MiB.
    content = b"0 0 m 10 10 l S\n" + b" " * (40 << 20) + b"\n0 g\n"
    path = tmp_path / "long-content.pdf"
    path.write_bytes(pdfbuild.document(metadata=pdfbuild.xmp(part="2", conformance="B"),
                                       extra_objects={4: pdfbuild.stream("", content, compress=True)}))
    return str(path)


def test_a_raised_limit_gives_the_report_of_a_long_document(tmp_path):
    # The generated document always; Debian's texlive-lang-arabic, where it is
    # installed, adds a real one whose content streams decode to 43.8 MB.
    documents = [content_past_the_decoded_size_limit(tmp_path)]
    if os.path.exists(TEXNEGAR):
        documents.append(TEXNEGAR)
    for document in documents:
        refused = run(document, "--profile", "2b")
        assert (refused.returncode, refused.stdout) == (1, ""), document
        assert refused.stderr == "a content stream exceeds the decoded-size limit of 33554432 bytes\n"
        raised = run(document, "--profile", "2b", "--limit", "max_decoded_stream_size=64M")
        assert raised.returncode in (0, 2) and raised.stderr == "", document
        assert raised.stdout.startswith("Preliminary PDF/A validation\nProfile: PDF/A-2b\n")


@pytest.mark.parametrize("args", [
    ["{encrypted}", "--profile", "1b", "--json"],
    ["--profile=1b", "--json", "{encrypted}"],
    ["--prof", "1b", "--js", "{encrypted}"],
    ["--json", "--profile", "1b", "--", "{encrypted}"],
])
def test_option_spellings(files, args):
    encrypted = str(files[1])
    result = run(*(a.format(encrypted=encrypted) for a in args))
    assert (result.returncode, result.stderr) == (2, "")
    assert result.stdout.startswith('{"file":"' + encrypted + '","profile":"1b","valid":false,')


@pytest.mark.parametrize("flag", ["-h", "--help", "--he"])
def test_help_exits_0(files, flag):
    result = run(str(files[0]), flag, "--profile", "nonsense")
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith(USAGE + "\nValidate PDFs against PDF/A or PDF/UA: one file, or whole "
                                    "collections on every core.\n")
    assert "--profile CODE" in result.stdout and "--jsonl OUT" in result.stdout


@pytest.mark.parametrize("encoding", ["ascii", "latin-1", "utf-8"])
def test_report_is_written_as_utf8_whatever_the_stream_encoding(tmp_path, encoding):
    # The JSON form names the file, so a non-ASCII path puts non-ASCII text
    # in the report.
    named = tmp_path / "r\u00e4ksm\u00f6rg\u00e5s \u2013 \u6587\u66f8.pdf"
    named.write_bytes(pdfbuild.document(trailer=ENCRYPT))
    result = run(str(named), "--json", "--profile", "1b", encoding=encoding, text=False)
    assert (result.returncode, result.stderr) == (2, b"")
    assert result.stdout == ('{"file":"' + str(named) + '","profile":"1b","valid":false,"failures":'
                             '[{"rule":"PDFA1B-ENCRYPTION-001","message":"PDF/A-1b does not permit encryption"}],'
                             '"error":null}\n').encode("utf-8")


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
@pytest.mark.parametrize("form", [[], ["--json"]])
def test_write_error_is_one_line_and_exit_1(files, form):
    with open("/dev/full", "wb") as full:
        result = run(str(files[1]), "--profile", "1b", *form, stdout=full)
    assert result.returncode == 1
    lines = result.stderr.splitlines()
    assert len(lines) == 1, result.stderr
    assert lines[0].startswith("validate: cannot write the report: ")
    assert "Traceback" not in result.stderr


# scripts/validate in a copy of the scripts whose setup, build tool and
# validator are stand-ins that log each call, so a run shows what it redid.
FAKE_SETUP = """#!/usr/bin/env bash
echo setup >>"$LUMRET_TEST_LOG"
exit "${FAKE_SETUP_STATUS:-0}"
"""
FAKE_CMAKE = """#!/usr/bin/env bash
if [ "$1" = --build ]; then
  echo build >>"$LUMRET_TEST_LOG"
  [ -z "${FAKE_BUILD_STATUS:-}" ] || exit "$FAKE_BUILD_STATUS"
  suffix=$(sed -n 's/^suffix=//p' "$2/CMakeCache.txt")
  touch "$2/_lumret$suffix"
  cp "$LUMRET_TEST_START_BLOCKED" "$2/start-blocked"
else
  echo configure >>"$LUMRET_TEST_LOG"
  for arg; do case "$arg" in -DPYTHON_EXT_SUFFIX=*) suffix="${arg#*=}" ;; esac; done
  mkdir -p "$4"
  touch "$4/build.ninja"
  echo "suffix=$suffix" >"$4/CMakeCache.txt"
fi
"""
FAKE_VALIDATOR = "import sys\nprint('validated', *sys.argv[1:])\nsys.exit(2)\n"


@pytest.fixture
def checkout(tmp_path):
    root = tmp_path / "checkout"
    (root / "scripts").mkdir(parents=True)
    for name in ("env.sh", "validate"):
        shutil.copy(os.path.join(SCRIPTS, name), root / "scripts" / name)
    (root / "scripts" / "setup").write_text(FAKE_SETUP)
    (root / "scripts" / "validate.py").write_text(FAKE_VALIDATOR)
    for name in ("CMakeLists.txt", "src/engine.cpp", "src/predefined_cmaps.list", "src/platform/reader.cpp",
                 "data/cmaps/Extra-H"):
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text("original\n")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "cmake").write_text(FAKE_CMAKE)
    (bin_dir / "cmake").chmod(0o755)
    # The build's own start-blocked stands for itself.
    import _lumret

    env = dict(os.environ, LUMRET_TEST_LOG=str(tmp_path / "log"), PATH=f"{bin_dir}{os.pathsep}{os.environ['PATH']}",
               LUMRET_TEST_START_BLOCKED=os.path.join(os.path.dirname(_lumret.__file__), "start-blocked"))
    env.pop("LUMRET_BUILD_DIR", None)
    # The Python running these tests is the one setup prepared.
    if sys.executable.endswith(os.path.join("usr", "bin", "python3.14")):
        env["LUMRET_PYTHON_PREFIX"] = sys.executable[:-len("/usr/bin/python3.14")]
    return root, env


def run_validate(checkout, **extra):
    root, env = checkout
    log = os.path.join(os.path.dirname(root), "log")
    before = open(log).read().split() if os.path.exists(log) else []
    result = subprocess.run(["bash", str(root / "scripts" / "validate"), "some.pdf", "--json"], env=dict(env, **extra),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    after = open(log).read().split() if os.path.exists(log) else []
    return result, after[len(before):]


def test_second_run_neither_sets_up_nor_builds(checkout):
    result, calls = run_validate(checkout)
    assert calls == ["setup", "configure", "build"]
    assert (result.returncode, result.stdout) == (2, "validated some.pdf --json\n")
    result, calls = run_validate(checkout)
    assert calls == []
    assert (result.returncode, result.stdout) == (2, "validated some.pdf --json\n")


def edit(path):
    with open(path, "a") as fh:
        fh.write("# changed\n")


@pytest.mark.parametrize("change", [
    lambda root: edit(root / "src" / "engine.cpp"),
    lambda root: edit(root / "src" / "platform" / "reader.cpp"),
    lambda root: edit(root / "src" / "predefined_cmaps.list"),
    lambda root: edit(root / "CMakeLists.txt"),
    lambda root: edit(root / "data" / "cmaps" / "Extra-H"),
    lambda root: (root / "src" / "added.h").write_text("new\n"),
    lambda root: (root / "src" / "platform" / "reader.cpp").unlink(),
    lambda root: next((root / "build").glob("_lumret*")).unlink(),
    lambda root: (root / "build" / "start-blocked").unlink(),
], ids=["source", "nested source", "cmap list", "cmakelists", "carried cmap", "added file", "removed file",
        "module gone", "start-blocked gone"])
def test_a_change_of_what_the_module_is_built_from_rebuilds_it(checkout, change):
    run_validate(checkout)
    change(checkout[0])
    result, calls = run_validate(checkout)
    assert calls == ["build"]
    assert result.returncode == 2
    assert run_validate(checkout)[1] == []


@pytest.mark.parametrize("script", ["setup", "env.sh"])
def test_a_changed_setup_script_runs_setup_again(checkout, script):
    run_validate(checkout)
    edit(checkout[0] / "scripts" / script)
    assert run_validate(checkout)[1] == ["setup", "build"]
    assert run_validate(checkout)[1] == []


def test_a_failed_setup_or_build_is_tried_again_and_its_status_kept(checkout):
    result, calls = run_validate(checkout, FAKE_SETUP_STATUS="1")
    assert (result.returncode, result.stdout, calls) == (1, "", ["setup"])
    result, calls = run_validate(checkout, FAKE_BUILD_STATUS="1")
    assert (result.returncode, result.stdout, calls) == (1, "", ["setup", "configure", "build"])
    result, calls = run_validate(checkout)
    assert (result.returncode, calls) == (2, ["build"])


@pytest.mark.parametrize("stop,status", [("SIGTERM", 143), ("SIGINT", 130), ("SIGHUP", 129), ("SIGUSR1", 138)])
def test_a_stop_while_the_setup_and_build_are_checked_is_said_in_one_line(checkout, stop, status):
    # Before Python takes over: nothing set up, built or validated.
    result, calls = run_validate(checkout, LUMRET_TEST_KILL_AT="starting the wrapper", LUMRET_TEST_KILL_WITH=stop)
    assert (result.returncode, result.stdout, result.stderr, calls) == (status, "", "validate: interrupted\n", [])


def test_the_wrapper_starts_the_command_with_the_stops_blocked(checkout):
    # The command unblocks them once its handlers are set: a stop while the
    # interpreter starts waits for them (tests/python/test_stops.py).
    root, _env = checkout
    (root / "scripts" / "validate.py").write_text(
        "import signal\nprint(*sorted(s.name for s in signal.pthread_sigmask(signal.SIG_BLOCK, [])))\n")
    result, _calls = run_validate(checkout)
    assert (result.returncode, result.stdout) == (0, "SIGALRM SIGHUP SIGINT SIGQUIT SIGTERM SIGUSR1 SIGUSR2 SIGXCPU\n")

"""The report page of a run (lumret.html_report, --html): valid HTML5 whose
figures are the summary's, drawn again from the records without
validating, safe whatever the paths and messages hold, bounded in size
however many records, and rendered by a real browser."""
import collections
import html.parser
import json
import os
import random
import re
import shutil
import subprocess

import pytest

import _lumret
from lumret import cli, html_report
from lumret.records import VERDICTS, exit_code
from test_collections import DECLARED_1B, JAVASCRIPT, pdfbuild, read_jsonl, run, small_collection, write

HERE = os.path.dirname(os.path.abspath(__file__))
RULE_ID = re.compile(r"PDF(?:A[123][ABU]|UA1)-[A-Za-z0-9-]+-\d{3}")

try:
    import html5lib
except ImportError:  # a system python3.14 that serves without it
    html5lib = None


class Page(html.parser.HTMLParser):
    """A strict reading of a page: every element closed in order, no
    comments, and for each element with an id, each section's table rows and
    each tag, what they hold as text."""
    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}

    def __init__(self, page):
        super().__init__(convert_charrefs=True)
        self.doctype, self.stack, self.ids, self.rows = None, [], {}, collections.defaultdict(list)
        self.tags, self.attributes, self.section = collections.Counter(), [], None
        self.sections = {}  # element id -> the id of the section it is in
        self.feed(page)
        self.close()
        assert self.doctype == "DOCTYPE html" and not self.stack

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        self.tags[tag] += 1
        self.attributes += attrs
        attrs = dict(attrs)
        if tag == "h2":
            self.section = attrs["id"]
        if attrs.get("id"):
            self.sections[attrs["id"]] = self.section
        if tag == "tr":
            self.rows[self.section].append([])
        if tag not in self.VOID:
            self.stack.append((tag, attrs.get("id"), []))

    def handle_startendtag(self, tag, attrs):
        self.tags[tag] += 1
        self.attributes += attrs

    def handle_endtag(self, tag):
        assert self.stack and self.stack[-1][0] == tag, f"</{tag}> closes {self.stack[-1:]}"
        _, ident, texts = self.stack.pop()
        content = "".join(texts)
        if ident:
            self.ids[ident] = content
        if tag in ("td", "th"):
            self.rows[self.section][-1].append(content)
        if self.stack:
            self.stack[-1][2].append(content)

    def handle_data(self, data):
        if self.stack:
            self.stack[-1][2].append(data)

    def handle_comment(self, data):
        raise AssertionError(f"comment in the page: {data!r}")

    def figures(self, section=None):
        return {key.removeprefix("figure-"): value for key, value in self.ids.items()
                if key.startswith("figure-") and section in (None, self.sections[key])}

    def rules(self):
        """(rule, topic, description, files, share) of the top rules."""
        return [tuple(row[:5]) for row in self.rows["rules"] if len(row) == 6 and RULE_ID.fullmatch(row[0])]

    def files(self):
        """(path cell, profile, verdict, failures, seconds) of the file table."""
        return [tuple(row) for row in self.rows["files"][1:]]


def parse(page):
    """The page read strictly, by html5lib as a browser would where it is
    there, and by the structure reader above."""
    if html5lib is not None:
        html5lib.HTMLParser(strict=True, namespaceHTMLElements=False).parse(page)
    read = Page(page)
    # Self-contained: nothing is loaded and nothing runs.
    assert not {"script", "link", "img", "iframe", "object", "embed"} & set(read.tags)
    assert not [name for name, _ in read.attributes if name in ("src", "href") or name.startswith("on")]
    return read


def generated(count, seed=7, path=None, message=None):
    """Record dicts as the driver writes them, a few failing rules each."""
    rules = ["PDFA2B-FONT-EMBEDDING-001", "PDFA2U-UNICODE-MAPPING-001", "PDFA2B-XMP-PREDEFINED-PROPERTY-001",
             "PDFUA1-FIGURE-ALTERNATIVE-TEXT-001", "PDFA1B-ACTION-TYPE-001", "PDFA2A-ID-CONFORMANCE-001"]
    rules += [f"PDFA2B-RULE-{n}-001" for n in range(40)]
    chance = random.Random(seed)
    for index in range(count):
        verdict = chance.choices(VERDICTS, (50, 40, 6, 2, 2))[0]
        failures = [{"rule": rule, "category": "conformance", "object": "12 0 R",
                     "message": message or f"font F{index} of page {index % 7} is not embedded " * 3}
                    for rule in (chance.sample(rules, chance.randint(1, 15)) if verdict == "fail" else ())]
        yield {"path": path or f"/archive/{index % 113}/document {index}.pdf", "size": 40_000 + index,
               "profile": "ua1" if index % 5 == 0 else "2b", "verdict": verdict, "failures": failures,
               "error": (message or f"the worker validating the file died (signal {index % 9})")
               if verdict in ("error", "timeout", "crashed") else None,
               "seconds": chance.random()}


def test_page_of_a_run_holds_the_summary_and_is_drawn_again_from_either_output(tmp_path):
    root = small_collection(tmp_path / "c")
    jsonl, table, summary, page = (tmp_path / name for name in ("r.jsonl", "r.csv", "s.json", "run.html"))
    result = run(str(root), "--jsonl", str(jsonl), "--csv", str(table), "--summary", str(summary),
                 "--html", str(page), "-q")
    assert result.returncode == 1, result.stderr
    data = json.loads(summary.read_text())
    read = parse(page.read_text(encoding="utf-8"))
    figures = read.figures()
    assert {key: int(figures[key]) for key in ("files", "records", *VERDICTS)} == \
        {key: data[key] for key in ("files", "records", *VERDICTS)}
    assert float(figures["megabytes"]) == data["megabytes"] and int(figures["exit-code"]) == data["exit_code"]
    # The top rules are the summary's (one profile per record here, so files
    # and records agree), each with what it requires.
    rules = read.rules()
    assert [(rule, int(files)) for rule, _, _, files, _ in rules] == \
        [(item["rule"], item["records"]) for item in data["top_rules"]]
    assert all(topic and description for _, topic, description, _, _ in rules)
    assert ("PDFA1B-ACTION-TYPE-001", "Actions") in [rule[:2] for rule in rules]
    assert len(read.files()) == data["records"]
    assert [row[2] for row in read.rows["problems"][1:]] == ["error", "error"]  # damaged, undeclared
    # Without validating again: the files are gone, the records remain.
    shutil.rmtree(root)
    for records in (jsonl, table):
        again = tmp_path / f"{records.suffix[1:]}.html"
        result = run("--html", str(again), "--from-records", str(records))
        assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")
        read_again = parse(again.read_text(encoding="utf-8"))
        assert {key: read_again.figures()[key] for key in ("files", "records", "megabytes", *VERDICTS)} == \
            {key: figures[key] for key in ("files", "records", "megabytes", *VERDICTS)}
        assert read_again.rules() == rules
        assert [row[1:] for row in read_again.files()] == [row[1:] for row in read.files()]


HOSTILE = [
    ("<script>alert(1)</script>.pdf", "<script>alert(1)</script>.pdf"),
    ("a&amp;b \"quoted\" 'single' <b>bold</b>.pdf", "a&amp;b \"quoted\" 'single' <b>bold</b>.pdf"),
    ("--> <!-- ]]> <![CDATA[ x.pdf", "--> <!-- ]]> <![CDATA[ x.pdf"),
    ("bell\x07 escape\x1b[31m nul\x00 new\nline\r.pdf", "bell\\x07 escape\\x1b[31m nul\\x00 new\\x0aline\\x0d.pdf"),
    ("invoice\u202efdp.exe", "invoice\\u202efdp.exe"),
    ("undecodable \udcff\udcfe.pdf", "undecodable \ufffd\ufffd.pdf"),  # as the records show it
    ("noncharacters \ufffe\U0010ffff.pdf", "noncharacters \\ufffe\\U0010ffff.pdf"),
    ("\u00e9t\u00e9 \u6587\u4ef6 \u0627\u0644\u0645\u0644\u0641.pdf", "\u00e9t\u00e9 \u6587\u4ef6 \u0627\u0644\u0645\u0644\u0641.pdf"),
]


@pytest.mark.parametrize("path,shown", HOSTILE)
def test_hostile_paths_and_messages_are_shown_as_text(tmp_path, path, shown):
    page = tmp_path / "page.html"
    records = list(generated(30, path=path, message=path))
    html_report.write_page(page, records)
    read = parse(page.read_text(encoding="utf-8"))
    rows = read.files()
    assert len(rows) == 30
    for (cell, *_), record in zip(rows, records):
        # The path, then the rules and messages of its failures.
        assert cell.startswith(shown)
        shown_failures = min(len(record["failures"]), html_report.FAILURES_PER_FILE)
        assert cell.count(shown) == 1 + shown_failures + (record["error"] is not None)
    assert all(row[0] == shown for row in read.rows["slowest"][1:])


def test_a_page_after_a_resume_given_fewer_files_tells_its_records_from_its_run(tmp_path):
    # The outputs record a run with errors; the resume is given one file of
    # it and one new file, both passing.
    root = small_collection(tmp_path / "c")
    jsonl, page = tmp_path / "r.jsonl", tmp_path / "run.html"
    assert run(str(root), "--jsonl", str(jsonl), "-q").returncode == 1
    new = write(tmp_path / "new.pdf", pdfbuild.document(metadata=DECLARED_1B))
    result = run(str(root / "pass.pdf"), str(new), "--jsonl", str(jsonl), "--resume", "--html", str(page), "-q")
    assert result.returncode == 0, result.stderr
    records = read_jsonl(jsonl)
    verdicts = collections.Counter(record.verdict for record in records)
    files = len({record.path for record in records})
    shown = page.read_text(encoding="utf-8")
    read = parse(shown)
    assert exit_code(verdicts) == 1 and files == 6
    # What the records say, and nothing of the run beside it.
    summary = read.figures("summary")
    assert sorted(summary) == sorted(["files", "records", *VERDICTS, "megabytes", "validation-seconds"])
    assert {key: int(summary[key]) for key in ("files", "records", *VERDICTS)} == \
        {"files": files, "records": len(records), **{verdict: verdicts[verdict] for verdict in VERDICTS}}
    # The run's own figures stand under its name, with what it was given.
    ran = read.figures("run")
    assert sorted(ran) == ["exit-code", "files-per-second", "resumed-files", "run-files", "seconds"]
    assert {key: int(ran[key]) for key in ("run-files", "resumed-files", "exit-code")} == \
        {"run-files": 1, "resumed-files": 1, "exit-code": 0}
    assert "It was given 2 of the 6 files recorded here: its exit code is that of these 2 files" in shown


def test_a_name_that_is_not_utf8_is_shown_as_the_records_show_it(tmp_path):
    root = tmp_path / "c"
    root.mkdir()
    for name in (b"caf\xe9.pdf", b"torn \xe2\x82 sequence.pdf"):
        with open(os.path.join(os.fsencode(root), name), "wb") as stream:
            stream.write(pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT))
    jsonl, table, page = tmp_path / "r.jsonl", tmp_path / "r.csv", tmp_path / "run.html"
    assert run(str(root), "--jsonl", str(jsonl), "--csv", str(table), "--html", str(page), "-q").returncode == 2
    shown = sorted(json.loads(line)["path"] for line in jsonl.read_text(encoding="utf-8").splitlines())
    assert shown == sorted(row.split(",")[0] for row in table.read_text(encoding="utf-8").splitlines()[1:])
    assert sorted(name.rsplit("/", 1)[1] for name in shown) == ["caf\ufffd.pdf", "torn \ufffd sequence.pdf"]
    read = parse(page.read_text(encoding="utf-8"))
    # The file table, the slowest files and the files of a failing rule,
    # named from the page's folder.
    shown = sorted(os.path.relpath(path, tmp_path) for path in shown)
    assert sorted(row[0].partition(".pdf")[0] + ".pdf" for row in read.files()) == shown
    assert sorted(row[0] for row in read.rows["slowest"][1:]) == shown
    examples = [row[0] for row in read.rows["rules"] if len(row) == 1]
    assert examples and all(len(cell) == len("the files" + "".join(shown)) and all(path in cell for path in shown)
                            for cell in examples)


def test_page_size_is_bounded_however_many_records():
    page = html_report.render(html_report.collect(generated(50_000)))
    assert len(page.encode("utf-8")) < 4_000_000
    read = parse(page)
    assert read.figures()["files"] == "50000"
    unpassed = [row for row in read.files() if row[2] != "pass"]
    assert len(read.files()) == len(unpassed) == html_report.LISTED_FILES
    assert "it lists those that did not pass, 1000 of" in page
    assert len(read.rules()) == html_report.TOP_RULES
    assert page.count("more</li>") >= html_report.TOP_RULES
    assert f"The first {html_report.PROBLEM_FILES} of" in page


def test_lines_that_hold_no_record_are_counted_not_shown(tmp_path):
    records = tmp_path / "r.jsonl"
    lines = [json.dumps(record) for record in generated(5)]
    records.write_text("\n".join(lines[:3]) + "\nnot json\n[1, 2]\n" + lines[3] + "\n" + lines[4][:40])
    page = tmp_path / "page.html"
    assert cli.main(["--html", str(page), "--from-records", str(records)]) == 0
    read = parse(page.read_text(encoding="utf-8"))
    assert read.figures()["records"] == "4"
    assert "3 lines of the records file hold no record, not counted (line 4: not JSON: Expecting value at " \
        "character 1; line 5: JSON that is not a record of this command; line 7: cut short: no end of line)" \
        in page.read_text(encoding="utf-8")


@pytest.mark.parametrize("at", [2, None], ids=["two files on", "at the end"])
def test_a_record_of_another_profile_added_by_hand_is_of_one_file_on_the_page_and_in_the_summary(tmp_path, at):
    # A 2b record of a 1b file, away from its file's record: the file is
    # one file with two records, for the page drawn from the records, for
    # the resume's summary and for the page of that run alike.
    for number in range(5):
        write(tmp_path / "docs" / f"f{number}.pdf", pdfbuild.document(metadata=DECLARED_1B))
    assert run("docs", "--jsonl", "r.jsonl", "-q", "-j", "1", cwd=tmp_path).returncode == 0
    lines = (tmp_path / "r.jsonl").read_bytes().splitlines(keepends=True)
    added = json.loads(lines[0]) | {"profile": "2b", "verdict": "fail", "failures": [
        {"rule": "PDFA2B-XMP-PROPERTY-DEFINITION-001", "category": "metadata", "message": "by hand", "object": None}]}
    lines.insert(len(lines) if at is None else at + 1, json.dumps(added).encode() + b"\n")
    (tmp_path / "r.jsonl").write_bytes(b"".join(lines))
    counts = {"files": 5, "records": 6, "pass": 5, "fail": 1}
    page = run("--html", "p.html", "--from-records", "r.jsonl", cwd=tmp_path)
    assert page.returncode == 0, page.stderr
    resumed = run("docs", "--jsonl", "r.jsonl", "--resume", "--summary", "s.json", "--html", "q.html", "-q",
                  cwd=tmp_path)
    assert b"5 files recorded by an earlier run, 0 by this one" in resumed.stderr, resumed.stderr
    summary = json.loads((tmp_path / "s.json").read_text())
    assert {key: summary[key] for key in counts} == counts
    for name in ("p.html", "q.html"):
        figures = parse((tmp_path / name).read_text(encoding="utf-8")).figures()
        assert {key: int(figures[key]) for key in counts} == counts, name
    assert len(read_jsonl(tmp_path / "r.jsonl")) == 6  # the record added stays: it is another profile's


@pytest.mark.parametrize("arguments,message", [
    (["--from-records", "r.jsonl"], "--from-records needs --html naming the page to write"),
    (["--html", "p.html", "folder"], "--html needs --jsonl or --csv naming a regular file"),
    (["--html", "p.html", "--jsonl", "-", "folder"], "--html needs --jsonl or --csv naming a regular file"),
    (["--html", "p.html", "--jsonl", "/dev/stdout", "folder"], "--html needs --jsonl or --csv naming a regular file"),
    (["--html", "p.html", "--from-records", "r.jsonl", "folder"], "--from-records validates nothing"),
    (["--html", "p.html", "--from-records", "missing.jsonl"], "cannot read missing.jsonl: No such file"),
    (["--html", "missing/p.html", "--from-records", "r.jsonl"], "cannot write the report page missing/p.html"),
])
def test_report_page_arguments(tmp_path, monkeypatch, capsys, arguments, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "r.jsonl").write_text("".join(json.dumps(record) + "\n" for record in generated(3)))
    (tmp_path / "folder").mkdir()
    assert cli.main(arguments) == 1
    assert message in capsys.readouterr().err
    assert sorted(os.listdir(tmp_path)) == ["folder", "r.jsonl"]


def test_every_rule_has_a_description():
    catalogue = _lumret.rule_catalogue()
    with open(os.path.join(HERE, "..", "..", "src", "validation.cpp"), encoding="utf-8") as stream:
        rules_code, _, table = stream.read().partition("kRuleDescriptions[] = {")
    written = set(re.findall(r'"(PDF(?:A1[AB]|UA1)-[A-Za-z0-9-]+-\d{3})"', rules_code))
    assert set(catalogue) == written
    assert len(re.findall(r'\{"PDF', table)) == len(catalogue)  # no rule twice
    assert all(topic and description for topic, description in catalogue.values())
    # Reports rename the shared PDF/A-1 rules; level A keeps its own.
    assert html_report.describe("PDFA2U-UNICODE-MAPPING-001", catalogue) == catalogue["PDFA1A-UNICODE-MAPPING-001"]
    assert html_report.describe("PDFA3A-ID-CONFORMANCE-001", catalogue) == catalogue["PDFA1A-ID-CONFORMANCE-001"]
    assert html_report.describe("PDFA3B-ID-CONFORMANCE-001", catalogue) == catalogue["PDFA1B-ID-CONFORMANCE-001"]
    assert html_report.describe("PDFA2B-NO-SUCH-RULE-001", catalogue) is None


CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


@pytest.mark.skipif(CHROMIUM is None, reason="no chromium: scripts/setup installs Debian's chromium package")
def test_page_renders_in_headless_chromium(tmp_path):
    page = tmp_path / "page.html"
    records = list(generated(1500))
    for index, record in enumerate(records):
        record["path"] = f"{HOSTILE[0][0]} {HOSTILE[4][0]} {index}"
    html_report.write_page(page, records, source="records.jsonl")
    screenshot = tmp_path / "page.png"

    def chromium(*arguments):
        profile = tmp_path / f"profile-{len(os.listdir(tmp_path))}"
        return subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                               "--no-first-run", "--disable-background-networking", "--disable-component-update",
                               "--disable-sync", f"--user-data-dir={profile}", "--enable-logging=stderr", "--v=0",
                               *arguments, page.as_uri()], capture_output=True, timeout=180)

    dumped = chromium("--dump-dom")
    assert dumped.returncode == 0, dumped.stderr[-2000:]
    dom = dumped.stdout.decode("utf-8")
    # The browser built the document the page describes, and ran or loaded nothing.
    assert 'id="figure-files">1500<' in dom
    assert dom.count("<tr>") == Page(page.read_text(encoding="utf-8")).tags["tr"]
    assert "<script" not in dom
    log = dumped.stderr.decode("utf-8", "replace")
    assert "CONSOLE" not in log and "Refused" not in log and "Uncaught" not in log
    shot = chromium("--window-size=1280,2000", f"--screenshot={screenshot}")
    assert shot.returncode == 0, shot.stderr[-2000:]
    assert screenshot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_the_page_names_each_file_from_its_own_folder_whichever_run_recorded_it(tmp_path):
    # Three runs from three folders add to one output, each recording its
    # file relative to its own folder; a page, wherever it is, names each
    # file from there, one spelling a file, and so the records file.
    arch = tmp_path / "arch"
    errs = arch / "errs"
    for name in ("x.pdf", "y.pdf", "z.pdf"):
        write(errs / name, pdfbuild.document(metadata=DECLARED_1B, catalog_extra=JAVASCRIPT))
    (arch / "out").mkdir()
    run("errs/x.pdf", "--jsonl", "out/r.jsonl", "-q", cwd=arch)
    run("./y.pdf", "--jsonl", "../out/r.jsonl", "-q", "--resume", cwd=errs)
    run("arch/errs", "--jsonl", "arch/out/r.jsonl", "--html", "arch/out/p.html", "-q", "--resume", cwd=tmp_path)
    assert sorted(r.path for r in read_jsonl(arch / "out" / "r.jsonl")) == ["./y.pdf", "arch/errs/z.pdf", "errs/x.pdf"]
    assert run("--html", "q.html", "--from-records", "arch/out/r.jsonl", cwd=tmp_path).returncode == 0
    (errs / "s.html").write_bytes(run("--html", "-", "--from-records", "../out/r.jsonl", cwd=errs).stdout)
    # (page, the files' folder and the records file from there)
    for page, folder, source in [(arch / "out" / "p.html", "../errs/", "r.jsonl"),
                                 (tmp_path / "q.html", "arch/errs/", "arch/out/r.jsonl"),
                                 (errs / "s.html", "", "../out/r.jsonl")]:
        shown = page.read_text(encoding="utf-8")
        paths = sorted(row[0].partition(".pdf")[0] + ".pdf" for row in parse(shown).files())
        assert paths == [f"{folder}{name}" for name in ("x.pdf", "y.pdf", "z.pdf")], page
        assert all(os.path.exists(page.parent / path) for path in paths)
        assert f"3 files, 3 records from {source};" in shown and os.path.exists(page.parent / source)

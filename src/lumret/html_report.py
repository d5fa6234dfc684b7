"""The report page of a run: one self-contained HTML file drawn from the records.

The page loads nothing and runs no script: its style is inline, its charts
are inline SVG, and each file's failures are one click away in a
``<details>`` element. It shows the summary figures, the verdicts, the rules
that fail the most files (with what each rule requires), the verdicts per
profile, the slowest files, the files that ended in an error, a timeout or a
crash with their messages, and a table of the files.

Its size does not grow with the run: every file is listed while the run has
at most ``ALL_FILES_UP_TO`` files; above that only the files that did not
pass are, the first ``LISTED_FILES`` of them. Each listed file shows its
first ``FAILURES_PER_FILE`` failures, each top rule its first
``RULE_FILES`` files, and messages are cut at ``MESSAGE_CHARS`` characters.
The page says what it left out; the records file holds everything.

Every figure of the page is drawn from the records, save those of the
run that wrote it (given as its summary), which stand apart under that
run's name: a resumed run may have been given fewer files than its outputs
record.

``collect`` reads record dicts (as ``Record.as_dict`` writes them) in one
pass with bounded memory (``read_digest`` those of a records file);
``render`` makes the page; ``write_page`` and ``write_page_from_file`` do
both.

The paths of a records file are relative to the working directory of the
run that wrote each (its settings say which): on a page of its records,
each names its file from the page's folder (or is absolute when the two
share nothing but the root), one spelling a file whatever run wrote it.
"""
import array
import heapq
import html
import math
import os
import re
import time
from dataclasses import dataclass, field, replace

from . import resume
from .records import VERDICTS, NotARecord, Record, Tally, clean_text

TOP_RULES = 20
RULE_FILES = 20
ALL_FILES_UP_TO = 1000
LISTED_FILES = 1000
FAILURES_PER_FILE = 10
PROBLEM_FILES = 200
SLOWEST_FILES = 10
MESSAGE_CHARS = 300
UNREADABLE_LINES = 10

PROBLEMS = ("error", "timeout", "crashed")
COLOURS = {"pass": "#2e7d32", "fail": "#c62828", "error": "#ef6c00", "timeout": "#6a1b9a", "crashed": "#37474f"}


@dataclass
class Row:
    """One record as the file table shows it."""
    path: str
    profile: str | None
    verdict: str
    failure_count: int
    seconds: float
    failures: list  # (rule, message) of the first failures
    error: str | None


@dataclass
class Digest:
    """What the page shows, gathered record by record: its size is bounded
    by the limits above and the number of distinct rules and profiles."""
    tally: Tally = field(default_factory=Tally)
    seconds: float = 0.0  # validation time, summed over the files
    rule_files: dict = field(default_factory=dict)  # rule -> files that fail it
    rule_examples: dict = field(default_factory=dict)  # rule -> first paths
    profiles: dict = field(default_factory=dict)  # profile -> {verdict: records}
    slowest: list = field(default_factory=list)  # heap of (seconds, order, row)
    problems: list = field(default_factory=list)  # first rows in error, timeout, crashed
    problem_count: int = 0
    rows: list = field(default_factory=list)
    unpassed_files: int = 0  # files with a record that did not pass
    listed_files: int = 0  # files in rows once not every file is listed
    unreadable: int = 0  # lines of a records file that held no record
    unreadable_lines: list = field(default_factory=list)  # (line number, why) of the first of them

    def skip(self, number, why):
        self.unreadable += 1
        if len(self.unreadable_lines) < UNREADABLE_LINES:
            self.unreadable_lines.append((number, why))

    def add_file(self, records):
        self.tally.add_file(records)
        self.seconds += records[0].seconds
        rows = [row_of(record) for record in records]
        unpassed = any(record.verdict != "pass" for record in records)
        self.unpassed_files += unpassed
        for rule in dict.fromkeys(rule for record in records for rule in record.rules()):
            self.rule_files[rule] = self.rule_files.get(rule, 0) + 1
            examples = self.rule_examples.setdefault(rule, [])
            if len(examples) < RULE_FILES:
                examples.append(records[0].path)
        for row in rows:
            counts = self.profiles.setdefault(row.profile or "unknown", dict.fromkeys(VERDICTS, 0))
            counts[row.verdict] = counts.get(row.verdict, 0) + 1
            if row.verdict in PROBLEMS:
                self.problem_count += 1
                if len(self.problems) < PROBLEM_FILES:
                    self.problems.append(row)
        entry = (records[0].seconds, -self.tally.files, rows[0])
        if len(self.slowest) < SLOWEST_FILES:
            heapq.heappush(self.slowest, entry)
        else:
            heapq.heappushpop(self.slowest, entry)
        self.list_rows(rows, unpassed)

    def list_rows(self, rows, unpassed):
        if self.tally.files <= ALL_FILES_UP_TO:
            self.rows.extend(rows)
            return
        if self.tally.files == ALL_FILES_UP_TO + 1:
            # Too many files to list them all: from now on, those that did
            # not pass only.
            unpassed_paths = {row.path for row in self.rows if row.verdict != "pass"}
            self.rows = [row for row in self.rows if row.path in unpassed_paths]
            self.listed_files = len(unpassed_paths)
        if unpassed and self.listed_files < LISTED_FILES:
            self.rows.extend(rows)
            self.listed_files += 1

    def all_listed(self):
        return self.tally.files <= ALL_FILES_UP_TO


def row_of(record):
    return Row(record.path, record.profile, record.verdict, len(record.failures), record.seconds,
               [(f.rule, cut(f.message)) for f in record.failures[:FAILURES_PER_FILE]], cut(record.error))


def cut(text):
    if text is None or len(text) <= MESSAGE_CHARS:
        return text
    return text[:MESSAGE_CHARS] + "\u2026"


def collect(records, digest=None):
    """The digest of record dicts (as ``Record.as_dict`` writes them); the
    records of one file come together. A dict that is not a record's is
    counted as such."""
    digest = digest or Digest()
    group = []
    for number, data in enumerate(records, 1):
        try:
            record = Record.from_dict(data)
        except NotARecord as error:
            digest.skip(number, str(error))
            continue
        if group and not resume.same_validation(group, record):
            digest.add_file(group)
            group = []
        group.append(record)
    if group:
        digest.add_file(group)
    return digest


def write_page(page_path, records, summary=None, source=None):
    """Writes the page of record dicts to `page_path`; gives its size in bytes."""
    return save(page_path, render(collect(records), summary, source))


def write_page_from_file(page_path, records_path, summary=None):
    """Writes the page of the records in a --jsonl or --csv output."""
    return save(page_path, render(read_digest(records_path, page_path), summary,
                                  shown_source(records_path, page_path)))


def read_digest(records_path, page_path=None):
    """The digest of the records in a --jsonl or --csv output, read as
    resume reads them (resume.groups): each file counted once, by its
    current records (one that a later record of the same path with another
    size or time supersedes is left out: a run that ended before it could
    rewrite it away left it; those of a path that several runs of lines
    hold, a record added by hand, count as one file, at its last), and
    each line that holds no record named.
    With the page's path (- for standard output), their paths name their
    files from the page's folder. Raises OSError."""
    folders = resume.run_folders(resume.read_runs(records_path), records_path)
    show = page_paths(records_path, page_path, folders) if page_path is not None else None
    digest = Digest()
    with open(records_path, "rb") as stream:
        kind = resume.records_kind(stream.readline())
        try:
            stream.seek(0)
            merged = {}
            stale = superseded_files(stream, kind, folders, merged)
            into = {earlier for earliers in merged.values() for earlier in earliers}
            spans = {}  # index -> (start, end) of the records of those merged into a later file's
            stream.seek(0)
            for index, (start, end, group) in enumerate(resume.groups(stream, kind, digest.skip, digest.skip)):
                if index in stale:
                    continue
                if index in into:
                    spans[index] = (start, end)
                    continue
                if index in merged:
                    group = resume.merged_records([
                        *(resume.records_in(os.pread(stream.fileno(), spans[earlier][1] - spans[earlier][0],
                                                     spans.pop(earlier)[0]), kind) for earlier in merged[index]),
                        group])
                if show is not None:
                    path = show(group[0].path, index)
                    group = [replace(record, path=path) for record in group]
                digest.add_file(group)
        except resume.ForeignOutput:
            return Digest()  # not records of this command
    return digest


def superseded_files(stream, kind, folders, merged=None):
    """The indexes of the files of a records file whose records later ones
    supersede, as resume finds them (``merged`` told those counted as one
    file); a few dozen bytes a file."""
    keyed, sizes, mtimes, masks = [], array.array("q"), array.array("d"), array.array("H")
    for index, (_start, _end, group) in enumerate(resume.groups(stream, kind)):
        first = group[0]
        keyed += [key << 32 | index for key in resume.record_digests(first.path, resume.folder_of(folders, index))]
        sizes.append(-1 if first.size is None else first.size)
        mtimes.append(math.nan if first.mtime is None else first.mtime)
        masks.append(resume.profile_mask(group))
    keyed.sort()
    return resume.superseded(array.array("Q", (entry >> 32 for entry in keyed)),
                             array.array("I", (entry & 0xFFFFFFFF for entry in keyed)), sizes, mtimes, masks, merged)


def page_folder(page_path):
    try:
        return os.path.realpath(os.path.dirname(os.path.abspath(page_path)) if page_path != "-" else os.curdir)
    except OSError:  # the working directory is gone
        return None


def shown_from(folder, full):
    """An absolute path as a page in the folder shows it."""
    if folder is None or not os.path.isabs(full):
        return full
    if os.path.commonpath([folder, full]) == os.sep:
        return full
    return os.path.relpath(full, folder)


def shown_source(records_path, page_path):
    """The records file as the page names it."""
    try:
        return shown_from(page_folder(page_path), resume.path_key(records_path, resume.working_folder()))
    except (OSError, ValueError):
        return records_path


def page_paths(records_path, page_path, folders=None):
    """What shows the path of the file of each index on the page: from the
    folder of the run that recorded it (as resume finds it) to the page's."""
    if folders is None:
        folders = resume.run_folders(resume.read_runs(records_path), records_path)
    folder = page_folder(page_path)

    def show(path, index):
        try:
            return shown_from(folder, resume.path_key(path, resume.folder_of(folders, index).folders[0]))
        except (OSError, ValueError):
            return path

    return show


def save(page_path, page):
    data = page.encode("utf-8") if isinstance(page, str) else page
    with open(page_path, "wb") as stream:
        stream.write(data)
    return len(data)


# ---------------------------------------------------------------------------
# Rule descriptions, from the engine's catalogue.

def rule_catalogue():
    try:
        import _lumret

        return _lumret.rule_catalogue()
    except (ImportError, AttributeError):
        return {}


def describe(rule, catalogue):
    """(topic, description) of a rule as reports write it, or None. PDF/A-2
    and PDF/A-3 reports rename the PDF/A-1 rules they share to their own
    prefix; level A rules keep the level in theirs."""
    if rule in catalogue:
        return catalogue[rule]
    prefix, _, rest = rule.partition("-")
    if len(prefix) == 6 and prefix.startswith("PDFA"):
        levels = ("PDFA1A-", "PDFA1B-") if prefix[5] == "A" else ("PDFA1B-", "PDFA1A-")
        for level in levels:
            if level + rest in catalogue:
                return catalogue[level + rest]
    return None


# ---------------------------------------------------------------------------
# The page.

# Characters shown as escapes: controls, bidirectional overrides that would
# make a file name read as another, lone surrogates and noncharacters, which
# are not allowed in an HTML document.
UNSHOWN = re.compile("[\x00-\x1f\x7f-\x9f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\ud800-\udfff\ufdd0-\ufdef"
                     + "".join(chr(plane << 16 | 0xFFFE) + chr(plane << 16 | 0xFFFF) for plane in range(17)) + "]")


def text(value):
    """Any text, safe between tags and in attribute values. The undecodable
    bytes of a path become U+FFFD, as in the records."""
    value = str(value)
    try:
        value = clean_text(value)
    except UnicodeEncodeError:  # a lone surrogate that stands for no byte: escaped below
        pass
    shown = UNSHOWN.sub(lambda m: f"\\x{ord(m[0]):02x}" if ord(m[0]) < 0x100 else f"\\u{ord(m[0]):04x}"
                        if ord(m[0]) < 0x10000 else f"\\U{ord(m[0]):08x}", value)
    return html.escape(shown, quote=True)


STYLE = """
body{font:14px/1.45 system-ui,sans-serif;margin:2em auto;max-width:75em;padding:0 1em;color:#212121}
h1{font-size:1.6em;margin-bottom:.2em}h2{margin-top:1.8em;border-bottom:1px solid #ddd}
.note{color:#555}.figures{display:flex;flex-wrap:wrap;gap:.6em;padding:0;margin:1em 0}
.figures div{border:1px solid #ddd;border-radius:4px;padding:.4em .8em;min-width:7em}
.figures dt{color:#555;font-size:.85em}.figures dd{margin:0;font-size:1.3em;font-weight:600}
table{border-collapse:collapse;width:100%;margin:.5em 0}th,td{text-align:left;vertical-align:top;
padding:.25em .5em;border-bottom:1px solid #eee}th{background:#f5f5f5}td.n,th.n{text-align:right;
font-variant-numeric:tabular-nums}.path{word-break:break-all;font-family:ui-monospace,monospace;font-size:.92em}
.rule{font-family:ui-monospace,monospace;white-space:nowrap}.msg{word-break:break-word}
summary{cursor:pointer}details ul{margin:.3em 0;padding-left:1.2em}
.v{font-weight:600}.v-pass{color:#2e7d32}.v-fail{color:#c62828}.v-error{color:#ef6c00}
.v-timeout{color:#6a1b9a}.v-crashed{color:#37474f}svg text{font:12px system-ui,sans-serif;fill:#212121}
"""


def render(digest, summary=None, source=None):
    catalogue = rule_catalogue()
    tally = digest.tally
    title = "lumret run report"
    parts = [
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n",
        # No request leaves the page, whatever a record holds.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n",
        f"<title>{text(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n<h1>{text(title)}</h1>\n",
        f"<p class=\"note\">{tally.files} files, {tally.records} records",
        f" from {text(source)}" if source else "",
        f"; written {time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime())}.</p>\n",
    ]
    parts += figures(digest)
    if summary:
        parts += run_figures(digest, summary)
    parts += verdict_chart(tally)
    parts += top_rules(digest, catalogue)
    parts += per_profile(digest)
    parts += slowest(digest)
    parts += problems(digest)
    parts += file_table(digest)
    parts.append(f"<p class=\"note\">So that the page stays small however long the run, it lists every file of a run "
                 f"of up to {ALL_FILES_UP_TO} files and otherwise the first {LISTED_FILES} that did not pass, "
                 f"the first {FAILURES_PER_FILE} failures of a file, the first {RULE_FILES} files of a rule and the "
                 f"first {PROBLEM_FILES} records in error, timeout or crashed, with messages cut at "
                 f"{MESSAGE_CHARS} characters. The records hold everything.</p>\n</body>\n</html>\n")
    return "".join(parts)


def figures(digest):
    tally = digest.tally
    shown = [("files", "files", tally.files), ("records", "records", tally.records)]
    shown += [(verdict, verdict, tally.verdicts.get(verdict, 0)) for verdict in VERDICTS]
    shown += [("megabytes", "megabytes", f"{tally.bytes / 1e6:.3f}"),
              ("validation-seconds", "validation seconds (sum)", f"{digest.seconds:.3f}")]
    out = ["<h2 id=\"summary\">Summary</h2>\n", figure_list(shown)]
    if digest.unreadable:
        named = [f"line {number}: {why}" for number, why in digest.unreadable_lines]
        if digest.unreadable > len(named):
            named.append(f"and {digest.unreadable - len(named)} more")
        lines = "1 line of the records file holds" if digest.unreadable == 1 else \
            f"{digest.unreadable} lines of the records file hold"
        out.append(f"<p class=\"note\" id=\"unreadable\">{lines} no record, not counted "
                   f"({text('; '.join(named))}).</p>\n")
    return out


def run_figures(digest, summary):
    """The run that wrote the page: its own figures, said to be its own."""
    given, files = summary["files"], digest.tally.files
    if given == files:
        scope = f"was given the {files} files recorded here"
    else:
        scope = (f"was given {given} of the {files} files recorded here: its exit code is that of these "
                 f"{given} files, the figures above are those of every record")
    shown = [("run-files", "files it validated", summary.get("run_files")),
             ("resumed-files", "files of its own recorded by an earlier run", summary.get("resumed_files")),
             ("seconds", "seconds", f"{summary['seconds']:.3f}"),
             ("files-per-second", "files per second", summary.get("files_per_second")),
             ("exit-code", "its exit code", summary.get("exit_code"))]
    return ["<h2 id=\"run\">The run that wrote this page</h2>\n", f"<p class=\"note\">It {text(scope)}.</p>\n",
            figure_list(shown)]


def figure_list(shown):
    out = ["<dl class=\"figures\">\n"]
    for key, label, value in shown:
        if value is not None:
            out.append(f"<div><dt>{text(label)}</dt><dd id=\"figure-{key}\">{text(value)}</dd></div>\n")
    out.append("</dl>\n")
    return "".join(out)


def bar_chart(label, bars, total):
    """Horizontal bars: (name, count, colour); widths share the largest."""
    height = 26 * len(bars) + 8
    largest = max((count for _, count, _ in bars), default=0) or 1
    out = [f"<svg role=\"img\" aria-label=\"{text(label)}\" width=\"640\" height=\"{height}\" "
           f"viewBox=\"0 0 640 {height}\" xmlns=\"http://www.w3.org/2000/svg\">\n<title>{text(label)}</title>\n"]
    for index, (name, count, colour) in enumerate(bars):
        y = 6 + 26 * index
        width = round(420 * count / largest, 1)
        share = f"{100 * count / total:.1f}%" if total else "0%"
        out.append(f"<text x=\"0\" y=\"{y + 14}\">{text(name)}</text>"
                   f"<rect x=\"90\" y=\"{y}\" width=\"{width}\" height=\"18\" fill=\"{colour}\"/>"
                   f"<text x=\"{96 + width}\" y=\"{y + 14}\">{count} ({share})</text>\n")
    out.append("</svg>\n")
    return "".join(out)


def verdict_chart(tally):
    bars = [(verdict, tally.verdicts.get(verdict, 0), COLOURS[verdict]) for verdict in VERDICTS]
    return ["<h2 id=\"verdicts\">Verdicts</h2>\n", bar_chart("records by verdict", bars, tally.records)]


def top_rules(digest, catalogue):
    files = digest.tally.files
    ranked = sorted(digest.rule_files.items(), key=lambda item: (-item[1], item[0]))[:TOP_RULES]
    out = ["<h2 id=\"rules\">Rules that fail the most files</h2>\n"]
    if not ranked:
        return out + ["<p>No rule failed.</p>\n"]
    if len(digest.rule_files) > TOP_RULES:
        out.append(f"<p class=\"note\">The {TOP_RULES} of {len(digest.rule_files)} failed rules that fail the most "
                   "files.</p>\n")
    out.append("<table><thead><tr><th>Rule</th><th>Topic</th><th>What it requires</th><th class=\"n\">Files</th>"
               "<th class=\"n\">Share</th><th></th></tr></thead>\n<tbody>\n")
    for rule, count in ranked:
        topic, description = describe(rule, catalogue) or ("", "")
        share = count / files if files else 0.0
        examples = digest.rule_examples.get(rule, [])
        listed = "".join(f"<li class=\"path\">{text(path)}</li>" for path in examples)
        more = f"<li>and {count - len(examples)} more</li>" if count > len(examples) else ""
        out.append(f"<tr><td class=\"rule\">{text(rule)}</td><td>{text(topic)}</td><td>{text(description)}</td>"
                   f"<td class=\"n\">{count}</td><td class=\"n\">{100 * share:.1f}%</td>"
                   f"<td>{share_bar(share)}</td></tr>\n"
                   f"<tr><td colspan=\"6\"><details><summary>the files</summary><ul>{listed}{more}</ul></details>"
                   "</td></tr>\n")
    out.append("</tbody></table>\n")
    return out


def share_bar(share):
    width = round(120 * share, 1)
    return (f"<svg width=\"120\" height=\"12\" viewBox=\"0 0 120 12\" aria-hidden=\"true\" "
            f"xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"120\" height=\"12\" fill=\"#eee\"/>"
            f"<rect width=\"{width}\" height=\"12\" fill=\"{COLOURS['fail']}\"/></svg>")


def per_profile(digest):
    out = ["<h2 id=\"profiles\">Per profile</h2>\n"]
    if not digest.profiles:
        return out + ["<p>No records.</p>\n"]
    head = "".join(f"<th class=\"n\">{verdict}</th>" for verdict in VERDICTS)
    out.append(f"<table><thead><tr><th>Profile</th><th class=\"n\">records</th>{head}<th></th></tr></thead>\n<tbody>\n")
    for profile, counts in sorted(digest.profiles.items()):
        total = sum(counts.values())
        cells = "".join(f"<td class=\"n\">{counts.get(verdict, 0)}</td>" for verdict in VERDICTS)
        out.append(f"<tr><td>{text(profile)}</td><td class=\"n\">{total}</td>{cells}"
                   f"<td>{stacked_bar(counts, total)}</td></tr>\n")
    out.append("</tbody></table>\n")
    return out


def stacked_bar(counts, total):
    out = ["<svg width=\"200\" height=\"12\" viewBox=\"0 0 200 12\" aria-hidden=\"true\" "
           "xmlns=\"http://www.w3.org/2000/svg\">"]
    x = 0.0
    for verdict in VERDICTS:
        width = 200 * counts.get(verdict, 0) / total if total else 0
        if width:
            out.append(f"<rect x=\"{x:.1f}\" width=\"{width:.1f}\" height=\"12\" fill=\"{COLOURS[verdict]}\"/>")
        x += width
    out.append("</svg>")
    return "".join(out)


def slowest(digest):
    out = ["<h2 id=\"slowest\">Slowest files</h2>\n"]
    ranked = sorted(digest.slowest, reverse=True)
    if not ranked:
        return out + ["<p>No files.</p>\n"]
    out.append("<table><thead><tr><th>File</th><th>Profile</th><th>Verdict</th><th class=\"n\">Seconds</th></tr>"
               "</thead>\n<tbody>\n")
    for seconds, _, row in ranked:
        out.append(f"<tr><td class=\"path\">{text(row.path)}</td><td>{text(row.profile or '')}</td>"
                   f"<td>{verdict_cell(row.verdict)}</td><td class=\"n\">{seconds:.3f}</td></tr>\n")
    out.append("</tbody></table>\n")
    return out


def verdict_cell(verdict):
    return f"<span class=\"v v-{text(verdict)}\">{text(verdict)}</span>"


def problems(digest):
    out = ["<h2 id=\"problems\">Files in error, timeout or crashed</h2>\n"]
    if not digest.problem_count:
        return out + ["<p>None.</p>\n"]
    if digest.problem_count > len(digest.problems):
        out.append(f"<p class=\"note\">The first {len(digest.problems)} of {digest.problem_count} records.</p>\n")
    out.append("<table><thead><tr><th>File</th><th>Profile</th><th>Verdict</th><th>Message</th></tr></thead>\n"
               "<tbody>\n")
    for row in digest.problems:
        message = row.error or "; ".join(message for _, message in row.failures[:1])
        out.append(f"<tr><td class=\"path\">{text(row.path)}</td><td>{text(row.profile or '')}</td>"
                   f"<td>{verdict_cell(row.verdict)}</td><td class=\"msg\">{text(message or '')}</td></tr>\n")
    out.append("</tbody></table>\n")
    return out


def file_table(digest):
    files = digest.tally.files
    out = ["<h2 id=\"files\">Files</h2>\n"]
    if digest.all_listed():
        out.append("<p class=\"note\">Every file; open a path to see its failures.</p>\n")
    else:
        out.append(f"<p class=\"note\">{files} files are more than this page lists ({ALL_FILES_UP_TO} at most): "
                   f"it lists those that did not pass, {digest.listed_files} of {digest.unpassed_files}. "
                   "The records file holds every file.</p>\n")
    out.append("<table><thead><tr><th>File</th><th>Profile</th><th>Verdict</th><th class=\"n\">Failures</th>"
               "<th class=\"n\">Seconds</th></tr></thead>\n<tbody>\n")
    for row in digest.rows:
        out.append(f"<tr><td class=\"path\">{path_cell(row)}</td><td>{text(row.profile or '')}</td>"
                   f"<td>{verdict_cell(row.verdict)}</td><td class=\"n\">{row.failure_count}</td>"
                   f"<td class=\"n\">{row.seconds:.3f}</td></tr>\n")
    out.append("</tbody></table>\n")
    return out


def path_cell(row):
    if not row.failures and not row.error:
        return text(row.path)
    items = [f"<li><span class=\"rule\">{text(rule)}</span> <span class=\"msg\">{text(message)}</span></li>"
             for rule, message in row.failures]
    if row.failure_count > len(row.failures):
        items.append(f"<li>and {row.failure_count - len(row.failures)} more</li>")
    if row.error:
        items.append(f"<li class=\"msg\">{text(row.error)}</li>")
    return f"<details><summary>{text(row.path)}</summary><ul>{''.join(items)}</ul></details>"

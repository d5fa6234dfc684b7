"""The README's examples run as written.

Every command line of the README's ```sh blocks runs in a folder that holds
the files the examples name (generated PDFs: some.pdf, ARCHIVE/, long.pdf),
in the order written, the lines of one section in one folder; every
```python block runs there too. A line whose comment says it "needs a
cluster", "needs the network", "runs until stopped" or is a "placeholder" is
not run; any other must exit 0, or with the status its comment gives ("exit
status 1"). `[--option value]` is optional: the line runs without and with.
The commands of "Installing with pip" run in the checkout itself (they build
`.`), with `~` a scratch folder, pip kept off every index, and the wheel's
CMake tree shared with test_wheel.py.

`scripts/validate` and `scripts/python` of the example folder run this
build's module and package, as tests/python/test_cli.py does: the setup and
build checks of the real scripts are test_cli.py's to test. `scripts/test`
is the run that includes this test and is not run here.
"""
import os
import re
import subprocess
import sys

import pytest

import _lumret
import pdfbuild

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(ROOT, "README.md")
NOT_RUN = ("needs a cluster", "needs the network", "runs until stopped", "placeholder")
IN_THE_CHECKOUT = "Installing with pip"
# Runs every test, this one included.
THE_TEST_RUN = "scripts/test"


def examples():
    """(section, kind, text) for each fenced sh or python block, in order;
    blocks inside list items lose their indentation."""
    section, found, block = "The two commands", [], None
    with open(README, encoding="utf-8") as stream:
        for line in stream:
            fence = re.match(r"( *)```(\w*)\s*$", line)
            if block is None and line.startswith("## "):
                section = line[3:].strip()
            elif block is None and fence:
                block = (len(fence.group(1)), fence.group(2), [])
            elif block is not None and fence:
                if block[1] in ("sh", "python"):
                    found.append((section, block[1], "".join(block[2])))
                block = None
            elif block is not None:
                block[2].append(line[block[0]:] if line[:block[0]].strip() == "" else line)
    assert block is None, "a block is never closed"
    return found


def command_lines(text):
    """(command, comment) for each line, continuation lines joined."""
    joined = re.sub(r"\\\n\s*", " ", text)
    for line in joined.splitlines():
        if not line.strip():
            continue
        commented = re.match(r"(.*?)\s+#\s(.*)$", line)
        command, comment = commented.groups() if commented else (line, "")
        yield command.strip(), comment.strip()


def variants(command):
    """The command without its optional parts, and with them all."""
    optional = re.compile(r"\s*\[(-[^\]]*)\]")
    if not optional.search(command):
        return [command]
    return [optional.sub("", command), optional.sub(lambda m: " " + m.group(1), command)]


def expected_status(comment):
    found = re.search(r"exit status (\d+)", comment)
    return int(found.group(1)) if found else 0


def sections():
    order = []
    for section, _kind, _text in examples():
        if section not in order:
            order.append(section)
    return order


def module_paths():
    return [os.path.dirname(_lumret.__file__), os.path.join(ROOT, "src")]


def example_folder(folder):
    """The files the examples name, and scripts/ running this build."""
    declared = {part: pdfbuild.document(metadata=pdfbuild.xmp(part=part, conformance="B")) for part in "12"}
    (folder / "some.pdf").write_bytes(declared["1"])
    (folder / "ARCHIVE" / "sub").mkdir(parents=True)
    (folder / "ARCHIVE" / "a.pdf").write_bytes(declared["1"])
    (folder / "ARCHIVE" / "sub" / "b.PDF").write_bytes(declared["2"])
    # 40 MiB of content in a stream of 41 KB: past the default limit of 32 MiB.
    content = b"q\n" + b" " * (40 << 20) + b"\nQ\n"
    (folder / "long.pdf").write_bytes(pdfbuild.document(
        metadata=pdfbuild.xmp(part="2", conformance="B"), extra_objects={4: pdfbuild.stream("", content, compress=True)}))
    scripts = folder / "scripts"
    scripts.mkdir()
    for name, target in (("validate", f'-S "{ROOT}/scripts/validate.py"'), ("python", "")):
        script = scripts / name
        script.write_text(f'#!/bin/sh\nexec "{sys.executable}" {target} "$@"\n')
        script.chmod(0o755)


def example_env(home=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "PYTHON"))}
    env["PYTHONPATH"] = os.pathsep.join(module_paths())
    if home is not None:
        # The checkout's own scripts: the Python that runs this test, whatever ~ is.
        env.pop("PYTHONPATH")
        env.update(HOME=str(home), PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
                   SKBUILD_BUILD_DIR=os.path.join(os.path.dirname(_lumret.__file__), "wheel"),
                   LUMRET_BUILD_DIR=os.path.dirname(_lumret.__file__))
        suffix = "/usr/bin/python3.14"
        if sys.executable.endswith(suffix):
            env["LUMRET_PYTHON_PREFIX"] = sys.executable[:-len(suffix)]
    return env


def run(args, cwd, env, shell=False):
    result = subprocess.run(args, cwd=cwd, env=env, shell=shell, executable="/bin/bash" if shell else None,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return result.returncode, (result.stdout[-3000:] + result.stderr[-3000:])


def test_the_readme_has_examples_of_every_kind():
    found = examples()
    assert {kind for _section, kind, _text in found} == {"sh", "python"}
    assert sections()[0] == "The two commands"
    first = [command for command, _comment in command_lines(found[0][2])]
    assert first == ["scripts/validate some.pdf [--profile 1b] [--json]", THE_TEST_RUN]


@pytest.mark.parametrize("section", sections())
def test_the_commands_of_each_section_run_as_written(section, tmp_path):
    folder = tmp_path / "examples"
    folder.mkdir()
    example_folder(folder)
    cwd, env = (ROOT, example_env(home=tmp_path)) if section == IN_THE_CHECKOUT else (folder, example_env())
    ran = 0
    for block_section, kind, text in examples():
        if block_section != section:
            continue
        if kind == "python":
            status, output = run([sys.executable, "-c", text], cwd, env)
            assert status == 0, f"{section}: the Python example exited {status}:\n{output}"
            ran += 1
            continue
        for command, comment in command_lines(text):
            if command == THE_TEST_RUN or any(reason in comment for reason in NOT_RUN):
                continue
            for variant in variants(command):
                status, output = run(variant, cwd, env, shell=True)
                assert status == expected_status(comment), f"{variant!r} exited {status}:\n{output}"
                ran += 1
    assert ran, f"{section}: nothing runs"


def test_help_gives_every_default_and_ends_with_the_readme_sections_to_read():
    from lumret import cli

    options = [action for action in cli.build_parser()._actions if action.option_strings and action.dest != "help"]
    assert len(options) > 10
    assert [a.option_strings for a in options if "default" not in a.help] == []
    result = subprocess.run([sys.executable, "-S", os.path.join(ROOT, "scripts", "validate.py"), "--help"],
                            env=example_env(), capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")
    last = result.stdout.rstrip().rsplit("\n\n", 1)[1]
    assert last.startswith("Read more in README.md")
    named = re.findall(r'"([^"]+)"', last)
    with open(README, encoding="utf-8") as stream:
        headings = {line[3:].strip() for line in stream if line.startswith("## ")}
    assert named and set(named) <= headings, named
    for page in re.findall(r"docs/\w+\.md", last):
        assert os.path.exists(os.path.join(ROOT, page)), page

"""The package as pip installs it: a wheel built offline from the checkout
(scikit-build-core over CMakeLists.txt), installed into a fresh venv,
imported there, and its lumret command run on a folder."""
import json
import os
import subprocess
import sys
import sysconfig
import zipfile

import pytest

import _lumret
from test_collections import one_file_record_matches, pdfs_under, read_jsonl, small_collection
from test_corpus import corpus_path

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# A file naming a predefined CMap, which the module carries in itself.
CMAP_FOLDER = "conformance/PDF_UA-1/7.21 Fonts/7.21.3 Composite fonts/7.21.3.3 CMaps"


def clean_env():
    """An environment where neither the checkout, the build nor a pip
    configuration of this machine reaches pip or the venv."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PIP_", "PYTHON"))}
    env.update(PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1")
    return env


def run(args, **kwargs):
    result = subprocess.run([str(a) for a in args], env=clean_env(), capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{args} exited {result.returncode}:\n{result.stdout[-4000:]}{result.stderr[-4000:]}"
    return result


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """(wheel, venv): the wheel and a venv it was installed into. The wheel's
    CMake tree is kept beside the build the tests run against, so that a
    second run compiles only what changed."""
    tmp = tmp_path_factory.mktemp("wheel")
    build_dir = os.path.join(os.path.dirname(os.path.abspath(_lumret.__file__)), "wheel")
    run([sys.executable, "-m", "pip", "wheel", ".", "--no-build-isolation", "--no-deps", "--no-index",
         "-w", tmp / "dist", "-C", f"build-dir={build_dir}"], cwd=ROOT)
    wheels = list((tmp / "dist").glob("lumret-*.whl"))
    assert len(wheels) == 1, wheels
    venv = tmp / "venv"
    run([sys.executable, "-m", "venv", venv])
    run([venv / "bin" / "python", "-m", "pip", "install", "--no-index", "--no-deps", wheels[0]])
    return wheels[0], venv


def test_wheel_holds_the_module_and_the_package_alone(installed):
    wheel, _venv = installed
    names = set(zipfile.ZipFile(wheel).namelist())
    package = {f"lumret/{n}" for n in os.listdir(os.path.join(ROOT, "src", "lumret")) if n.endswith(".py")}
    dist_info = {n for n in names if n.startswith("lumret-") and ".dist-info/" in n}
    assert names - dist_info == {"_lumret" + sysconfig.get_config_var("EXT_SUFFIX")} | package
    entry_points = zipfile.ZipFile(wheel).read(next(n for n in dist_info if n.endswith("/entry_points.txt")))
    assert b"lumret = lumret.cli:main" in entry_points


def test_venv_imports_the_installed_module_and_package(installed, tmp_path):
    _wheel, venv = installed
    code = "import json, sys, _lumret, lumret, lumret.cli; print(json.dumps([_lumret.__file__, lumret.__file__, sys.prefix]))"
    module, package, prefix = json.loads(run([venv / "bin" / "python", "-c", code], cwd=tmp_path).stdout)
    site = os.path.join(str(venv), "lib", f"python{sys.version_info.major}.{sys.version_info.minor}", "site-packages")
    assert os.path.dirname(module) == site
    assert os.path.dirname(os.path.dirname(package)) == site
    assert prefix == str(venv)


def test_lumret_command_validates_a_folder_as_the_build_does(installed, tmp_path):
    _wheel, venv = installed
    lumret = venv / "bin" / "lumret"
    assert "usage: lumret" in run([lumret, "--help"], cwd=tmp_path).stdout
    folders = [str(small_collection(tmp_path / "collection")), corpus_path(CMAP_FOLDER)]
    out, summary = tmp_path / "out.jsonl", tmp_path / "summary.json"
    result = subprocess.run([str(lumret), *folders, "--jsonl", str(out), "--summary", str(summary), "--jobs", "2",
                             "--quiet"], env=clean_env(), cwd=tmp_path, capture_output=True, text=True)
    assert result.returncode == 1, result.stderr  # the damaged file
    records = read_jsonl(out)
    assert {r.path for r in records} == pdfs_under(*folders)
    assert json.loads(summary.read_text())["files"] == len(pdfs_under(*folders))
    for record in records:
        one_file_record_matches(record)

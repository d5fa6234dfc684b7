import os
import sys

# Fixture helpers live beside the tests; the module itself comes from sys.path
# (PYTHONPATH names the build directory), the lumret package from src/.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
_src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
if os.path.normpath(_src) not in map(os.path.normpath, sys.path):
    sys.path.append(os.path.normpath(_src))


def pytest_addoption(parser):
    parser.addoption("--update-agreeing", action="store_true", default=False,
                     help="add the corpus files that agree now to tests/corpus_agreeing.txt")

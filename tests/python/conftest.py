import os
import signal
import sys

# Fixture helpers live beside the tests; the module itself comes from sys.path
# (PYTHONPATH names the build directory), the lumret package from src/.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
_src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
if os.path.normpath(_src) not in map(os.path.normpath, sys.path):
    sys.path.append(os.path.normpath(_src))


# A test run started in the background of a shell, or under nohup, inherits
# some signals ignored, and so would every command the tests start (an
# ignored signal stays ignored across exec, and the command rightly keeps it
# so). The tests stop their commands with these signals: here each one
# ignored is caught and dropped instead, which changes nothing for this
# process, while the commands it starts get the default again.
def _dropped(signum, frame):
    pass


for _name in ("SIGINT", "SIGQUIT", "SIGHUP", "SIGTERM", "SIGUSR1", "SIGUSR2", "SIGALRM", "SIGXCPU"):
    if signal.getsignal(getattr(signal, _name)) == signal.SIG_IGN:
        signal.signal(getattr(signal, _name), _dropped)


def pytest_addoption(parser):
    parser.addoption("--update-agreeing", action="store_true", default=False,
                     help="add the corpus files that agree now to tests/corpus_agreeing.txt")

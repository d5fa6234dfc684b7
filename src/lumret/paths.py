"""The files a run validates: paths given, folders walked, lists streamed.

Everything here yields lazily, so a list of millions of paths or a tree of
millions of files never sits in memory (a folder walk keeps the identities of
the folders it has entered, to stop on symbolic-link cycles).

A path given explicitly is validated whatever its name, and one that does not
exist or cannot be read gets its error record like any other file. In a
folder, the files whose names end in ``.pdf`` (any case) are validated,
following symbolic links to files; links to folders are walked too, each
folder once. A folder that cannot be listed is yielded itself, so that it
gets an error record instead of vanishing from the run.

A walk never yields the run's own outputs (``outputs``), nor does a list:
a folder walked while the run writes into it is not fed back what it
wrote, and a list made after a run (``find . -type f``) does not give its
outputs to validate.
"""
import array
import os
import select
import stat
import sys


def expand(arguments, list_file=None, separator=b"\n", outputs=frozenset()):
    """Yields the files of the command's arguments in order: each path
    (``-`` reads a list from standard input), each folder walked, then each
    line of ``list_file`` (a path or ``-``); the walks and lists without
    the files of ``outputs`` (see walk)."""
    seen_folders = set()
    for argument in arguments:
        if argument == "-":
            yield from without(read_list(sys.stdin.buffer, separator), outputs)
        elif os.path.isdir(argument):
            yield from walk(argument, seen_folders, outputs)
        else:
            yield argument
    if list_file is not None:
        if list_file == "-":
            yield from without(read_list(sys.stdin.buffer, separator), outputs)
        else:
            with open_list(list_file) if isinstance(list_file, (str, bytes, os.PathLike)) else list_file as stream:
                yield from without(read_list(stream, separator), outputs)


def without(paths, outputs):
    """The paths but those naming one of ``outputs`` ((device, inode)
    pairs), through a link too, as a walk passes them over."""
    if not outputs:
        yield from paths
        return
    inodes = {inode for _device, inode in outputs}
    for path in paths:
        try:
            status = os.stat(path)
        except (OSError, ValueError):
            yield path
            continue
        if status.st_ino not in inodes or (status.st_dev, status.st_ino) not in outputs:
            yield path


def open_list(name):
    """The list file, opened for reading at once, whichever side of a FIFO
    comes first: the open does not wait for a writer, so a writer waiting
    already goes on and writes, and the first read waits for one that has
    not come yet. Raises OSError (IsADirectoryError for a folder)."""
    descriptor = os.open(name, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    try:
        mode = os.fstat(descriptor).st_mode
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(21, os.strerror(21), name)
        if not stat.S_ISFIFO(mode):
            os.set_blocking(descriptor, True)
        return open(descriptor, "rb", buffering=0)
    except BaseException:
        os.close(descriptor)
        raise


def read_list(stream, separator=b"\n"):
    """One path per line (or per NUL-terminated entry); empty lines are
    ignored. Each path is yielded as soon as its line is whole, so a list
    that a watcher or a slow ``find`` feeds through a pipe is followed as it
    arrives. The bytes are decoded as the file system does, so any path
    round-trips."""
    read = read_what_arrived(stream)
    rest = b""
    while True:
        block = read(1 << 16)
        if not block:
            break
        lines = (rest + block).split(separator)
        rest = lines.pop()
        for line in lines:
            if separator == b"\n" and line.endswith(b"\r"):
                line = line[:-1]
            if line:
                yield os.fsdecode(line)
    if rest.endswith(b"\r") and separator == b"\n":
        rest = rest[:-1]
    if rest:
        yield os.fsdecode(rest)


def read_what_arrived(stream):
    """A read(size) that returns what has arrived, up to size bytes, rather
    than waiting for all of them. The descriptor is read itself, not the
    buffered stream, whose lock a read blocked at the interpreter's exit
    would hold. A FIFO that open_list opened without waiting is waited on
    here: a read there returns nothing, as at the list's end, until a
    writer has come (the kernel tells a reader opened before any writer
    of the end of a list only once one has come and gone)."""
    try:
        descriptor = stream.fileno()
    except (AttributeError, OSError, ValueError):
        return getattr(stream, "read1", stream.read)
    if os.get_blocking(descriptor):
        return lambda size: os.read(descriptor, size)
    poller = select.poll()
    poller.register(descriptor, select.POLLIN)

    def read(size):
        while True:
            poller.poll()
            try:
                return os.read(descriptor, size)
            except BlockingIOError:  # woken with nothing to read
                continue

    return read


def is_pdf_name(name):
    return name[-4:].lower() == ".pdf"


def walk(top, seen=None, outputs=frozenset(), found=None):
    """The PDF files under ``top``, depth first, without recursion (the
    depth of a tree is the file system's to choose), but those of
    ``outputs`` ((device, inode) pairs), of which ``found(path)`` is told.
    An entry that is no link is known by the inode its folder lists, for
    nothing; a link is looked at."""
    seen = set() if seen is None else seen
    inodes = {inode for _device, inode in outputs}
    stack = []  # (folder, its open listing)
    pending = top
    while True:
        if pending is not None:
            folder, pending = pending, None
            try:
                info = os.stat(folder)
                key = (info.st_dev, info.st_ino)
                if key not in seen:
                    seen.add(key)
                    stack.append((folder, os.scandir(folder)))
            except OSError:
                yield folder
        if not stack:
            return
        folder, listing = stack[-1]
        try:
            entry = next(listing, None)
        except OSError:
            # The listing broke off: what was read stays, the folder itself
            # gets a record.
            stack.pop()
            listing.close()
            yield folder
            continue
        if entry is None:
            stack.pop()
            listing.close()
            continue
        try:
            is_dir = entry.is_dir()  # follows links
        except OSError:
            is_dir = False
        if is_dir:
            pending = entry.path
        elif is_pdf_name(entry.name):
            if inodes and is_one_of(entry, outputs, inodes):
                if found is not None:
                    found(entry.path)
                continue
            yield entry.path


def is_one_of(entry, files, inodes):
    """Whether the folder entry is one of the files ((device, inode) pairs,
    their inodes ``inodes``), through a link too."""
    try:
        if not entry.is_symlink() and entry.inode() not in inodes:
            return False
        status = entry.stat()
    except OSError:
        return False
    return (status.st_dev, status.st_ino) in files


class DigestSet:
    """A set of 64-bit digests, in a table of 8-byte slots (open addressing,
    filled to two thirds at most): 12 to 24 bytes a digest, where a set of
    Python integers takes some 70, so that knowing each of millions of files
    once stays small."""
    def __init__(self):
        self.table = array.array("Q", bytes(8 << 10))
        self.count = 0

    def add(self, digest):
        """Adds the digest; whether it was not there yet."""
        digest = digest or 1  # 0 marks a free slot
        table = self.table
        mask = len(table) - 1
        slot = digest & mask
        while True:
            held = table[slot]
            if held == digest:
                return False
            if not held:
                break
            slot = (slot + 1) & mask
        table[slot] = digest
        self.count += 1
        if 3 * self.count > 2 * len(table):
            old, self.table, self.count = table, array.array("Q", bytes(16 * len(table))), 0
            for held in old:
                if held:
                    self.add(held)
        return True

"""Validates collections of PDFs with _lumret on every core, a process pool
or a Dask cluster.

    from lumret import validate_files
    with validate_files(["a.pdf", "b.pdf"]) as records:
        for record in records:
            print(record.to_json())

(leaving the ``with`` block, however, stops the tasks still in flight)

``validate_files`` (the driver) takes any concurrent.futures.Executor;
``Record`` is one file against one profile; ``ClusterError`` says that the
executor lost tasks, whose files got no record; ``lumret.cli.main`` is the
command (``import lumret.cli``: the package does not import it).
"""
from .inprocess import Settings
from .records import Failure, Record

__all__ = ["ClusterError", "Failure", "Record", "Settings", "validate_chunk", "validate_files"]


def __getattr__(name):
    # The driver is imported when first asked for: a validating child imports
    # this package too, and needs none of it.
    if name in ("ClusterError", "validate_chunk", "validate_files"):
        from . import driver

        return getattr(driver, name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

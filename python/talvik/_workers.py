"""The environment Dask's worker processes need to keep their memory.

Dask's nanny starts each worker process with ``MALLOC_TRIM_THRESHOLD_`` set
(its ``distributed.nanny.pre-spawn-environ``). Setting that variable turns
off glibc's dynamic mmap threshold, so every image-sized array (a 2000 x 2500
print is 5 MB) is mapped afresh and its pages faulted in one by one, and
reading an image costs a worker several times what it costs elsewhere. A
fixed mmap threshold above the images' size keeps their blocks in the heap
for reuse; the trim threshold keeps the heap from being handed back to the
system after every image.

These are read by glibc when a process starts, so they must be in the
environment the worker process is spawned with: Dask's
``distributed.nanny.pre-spawn-environ`` for the workers a nanny starts (a
``LocalCluster``, ``dask worker``), or the shell's environment for workers
started without one (``dask worker --no-nanny``).
"""

from typing import Any, Dict

import dask

#: Blocks of up to this size come from the heap (and are reused) rather than
#: from a mapping of their own: larger than any image of the batch.
MMAP_THRESHOLD = 32 * 1024 * 1024
#: Free memory at the top of the heap is returned to the system only beyond
#: this much.
TRIM_THRESHOLD = 1024 * 1024 * 1024


def worker_environment(mmap_threshold: int = MMAP_THRESHOLD,
                       trim_threshold: int = TRIM_THRESHOLD) -> Dict[str, str]:
    """The variables of a worker process's environment, as text, for a
    worker started by hand (``MALLOC_MMAP_THRESHOLD_=... dask worker ...``)
    or for ``distributed.nanny.pre-spawn-environ``."""
    return {
        "MALLOC_MMAP_THRESHOLD_": str(int(mmap_threshold)),
        "MALLOC_TRIM_THRESHOLD_": str(int(trim_threshold)),
    }


def worker_config(mmap_threshold: int = MMAP_THRESHOLD,
                  trim_threshold: int = TRIM_THRESHOLD) -> Dict[str, Any]:
    """The Dask configuration that starts nanny-spawned workers with
    :func:`worker_environment`, the other pre-spawn variables kept::

        with dask.config.set(talvik.dask.worker_config()):
            with LocalCluster(n_workers=8, threads_per_worker=1) as cluster:
                ...

    It must be in effect when the cluster starts its workers. Dask takes a
    variable that is already in this process's environment over the
    configuration, and a cluster started here with Dask's defaults leaves
    ``MALLOC_TRIM_THRESHOLD_`` there: remove it first in that case."""
    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", default={}) or {})
    environ.update(worker_environment(mmap_threshold, trim_threshold))
    return {"distributed.nanny.pre-spawn-environ": environ}

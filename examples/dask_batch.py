"""Segments a folder of images on a local Dask cluster and writes a table:
python3 dask_batch.py FOLDER OUTPUT_DIR"""

import sys
from glob import glob

import dask
from dask.distributed import Client, LocalCluster
import talvik.dask


def main():
    folder, output = sys.argv[1], sys.argv[2]
    files = sorted(glob(folder + "/*.png"))
    # Workers that keep their memory between images (docs/python.md).
    with dask.config.set(talvik.dask.worker_config()), \
            LocalCluster(n_workers=2, threads_per_worker=1) as cluster, Client(cluster):
        records = talvik.dask.segment_files(files, output_dir=output)
        table = talvik.dask.to_dataframe(records).compute()   # a pandas DataFrame

    print(table.groupby("status").size())
    print(table[table.status == "unreadable"][["file", "error"]])
    table.to_csv(output + "/segmentation.csv", index=False)
    return 0 if (table.status == "segmented").all() else 1


if __name__ == "__main__":   # the local cluster's worker processes import this file
    sys.exit(main())

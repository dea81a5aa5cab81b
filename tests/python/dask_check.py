# SPDX-License-Identifier: MIT
# Classifies a Dask DataFrame column on a real local cluster with worker processes and checks
# the answers against the in-process ones. A script of its own, since the worker processes
# import the main module; exits 0 when every answer matches.
# usage: python3 dask_check.py SCRATCH_FOLDER
import sys

import dask
import dask.dataframe
import distributed
import pandas

import quorbel


def main(scratch):
    names = ["Kirsten", "Otto", None, "Alex", b"Bj\xc3\xb6rn", "Bj\udcf6rn", "", "Anna"] * 250
    frame = pandas.DataFrame({"first": names, "n": range(len(names))})
    expected = quorbel.labels(frame["first"], "male,female,neither")

    # Loopback only, no dashboard, scratch files in the caller's folder.
    dask.config.set({"temporary-directory": scratch})
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None,
                                  local_directory=scratch) as cluster, \
            distributed.Client(cluster) as client:
        column = dask.dataframe.from_pandas(frame, npartitions=8)["first"]
        found = column.map_partitions(quorbel.labels, labels="male,female,neither",
                                      meta=("first", object)).compute()
        workers = client.run(lambda: __import__("os").getpid())

    if len(set(workers.values())) != 2:
        print(f"expected two worker processes, got {workers}", file=sys.stderr)
        return 1
    if not found.equals(expected) or found.tolist().count(None) != 250:
        print("the cluster's labels differ from the in-process ones", file=sys.stderr)
        print(pandas.DataFrame({"found": found, "expected": expected}), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

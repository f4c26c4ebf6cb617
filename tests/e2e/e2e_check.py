"""Helpers of the Python checks of the end-to-end scripts, which run in this
folder: failed checks collected and reported together, and the items of a
result file by their names."""
import sys

import netCDF4
import numpy as np

errors = []


def check(ok, what):
    """Notes `what` when `ok` is false."""
    if not ok:
        errors.append(what)


def finish():
    """Prints the failed checks and exits with status 1 when there is one."""
    if errors:
        print("\n".join(errors))
        sys.exit(1)


def items(path):
    """The values of every item of a result file by its item name."""
    with netCDF4.Dataset(path) as nc:
        return {v.getncattr("zrn_item_name"): np.ma.getdata(v[:])
                for v in nc.variables.values() if "zrn_item_name" in v.ncattrs()}

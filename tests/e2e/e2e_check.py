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


def write_mesh(path, nx, ny, d, bed, code, projection="UTM-32", x0=500000.0, y0=6000000.0, dy=None, hole=None):
    """A .mesh file of nx x ny cells of d by dy (d unless given) from (x0, y0):
    quadrilaterals in the western half, two triangles a cell in the eastern
    half; bed(x, y) from the origin and code(i, j) for the node (i, j). Cells
    with hole(i, j) are left out, and the nodes only they hold."""
    dy = dy or d
    cells = [(i, j) for j in range(ny) for i in range(nx) if not (hole and hole(i, j))]
    used = {(i + a, j + b) for i, j in cells for a in (0, 1) for b in (0, 1)}
    nodes = [(i, j) for j in range(ny + 1) for i in range(nx + 1) if (i, j) in used]
    number = {n: k for k, n in enumerate(nodes, 1)}
    elements = []
    for i, j in cells:
        a, b, c, e = (number[n] for n in ((i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)))
        elements += [(a, b, c, e)] if i < nx // 2 else [(a, b, c, 0), (a, c, e, 0)]
    with open(path, "w") as f:
        f.write(f"100079 1000 {len(nodes)} {projection}\n")
        for k, (i, j) in enumerate(nodes, 1):
            f.write(f"{k} {x0 + i * d:.4f} {y0 + j * dy:.4f} {bed(i * d, j * dy):.3f} {code(i, j)}\n")
        f.write(f"{len(elements)} 4 25\n")
        for k, el in enumerate(elements, 1):
            f.write(f"{k} {' '.join(map(str, el))}\n")

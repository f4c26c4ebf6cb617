#!/usr/bin/python3
"""Soak suite: ordinary cases generated from seeds and run long.

Each case is drawn from a seed: a family (tide over a flat, estuary with an
island and a river, river onto a floodplain, flood wave into a steep valley,
storm surge with wind and pressure, wave tank with a beach), a mesh (right,
jittered or graded triangles, quadrilaterals, mixed, slivers), a bathymetry
(smooth, stepped, random, partly dry), the boundary types at mouth and head,
the Riemann solver, the orders in space and time, and flooding and drying.
Tides run two cycles, events to their end. Every case must:

  - complete (exit status 0, no blow-up);
  - close its volume balance to 1e-9 of the volume that passed;
  - keep every current speed below 2 sqrt(g h_max) + sqrt(2 g dz) + the
    inflow's critical speed (h_max the largest depth of the run, dz the
    relief of the bed);
  - report no CFL violation;
  - give the same bits on 1 and 2 threads.

Usage:
  soak.py VANTORHD BIN_DIR WORK --sample        the fixed CI sample
  soak.py VANTORHD BIN_DIR WORK --level-sample  its cases found with local time stepping
  soak.py VANTORHD BIN_DIR WORK --seed S --cases N [--jobs J]
  soak.py VANTORHD BIN_DIR WORK --case NAME     one case again (kept in WORK)
  soak.py VANTORHD BIN_DIR WORK --reported      the 27 tidal flats as reported
                                                (3 meshes, 3 ranges, Roe, HLLC, HLL)
Prints one line per case and a table of the failures; exit status 1 when a
case failed. Regression cases found by the suite are in REGRESSIONS below.
"""
import argparse
import concurrent.futures
import math
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

import numpy as np
from netCDF4 import Dataset

G = 9.81
X0, Y0 = 500000.0, 6000000.0
PERIOD = 12.42 * 3600.0
# The HDF5 library under netCDF4 is not thread-safe: the cases run side by
# side read their results one at a time. (HDF5 still prints its diagnostics
# of attributes that netCDF probes for and does not find, from the worker
# threads; they are harmless.)
NETCDF_LOCK = threading.Lock()

# Fixed regression cases (family-seed names), second order: tides through a
# level boundary with Roe and HLLC on quadrilaterals, mixed meshes and
# jittered triangles (102 and 103 blew up or ran at 260 m/s before the
# velocity at open boundaries was made first order), a wave tank, and a
# storm surge written with one stage.
# An estuary of right triangles (106) ran at 194 m/s beside the mouth corner
# with Roe at second order until the elements next to the open-boundary row
# took the first-order velocity too.
FIXED = ["flat-101", "flat-102", "flat-103", "tank-104", "surge-105", "estuary-106"]  # settings fixed as found
# Regressions found among the generated cases, run as generated: a river
# onto floodplains with HLL (100002) reached 139 m/s in 0.1 m of water at
# wetting fronts on its banks until HLL carried the tangential momentum
# upwind. A flood wave into a steep valley (100009) reached 73 m/s where a
# flooded element, passing water on downhill, kept the momentum of the water
# it had passed on and started at that speed once wet. A storm surge on a
# graded mixed mesh with the type-4 solver at first order (100010) blew up
# after 14 hours: that flux did not damp velocity jumps between elements.
# A storm surge on a jittered mixed mesh with one flat sliver (100058) blew
# up at second order until slivers took the first-order velocity. An estuary
# on a mixed mesh graded 16:1 towards the mouth (100103, HLLC, second order)
# ran at 96 m/s beside the south corner of the mouth from low water on (Roe
# blew up, first order ran a jet of 8.8 m/s) until water flowing in through
# a level boundary stopped bringing the inner element's tangential velocity
# and HLLC took that velocity from the side the water comes from. A flood
# wave into a steep valley on right triangles graded 16:1 with the type-4
# flux at second order (200027) peaked at 64 m/s: an element at the wetting
# front stayed flooded for some 900 s while water ran through it, its depth
# cycling between 1 and 30 mm, and its momentum drifted by the second
# stage's small terms to P = -3.6, Q = 7 m2/s; it turned wet at 0.12 m at
# 64 m/s until a flooded element turning wet was held to the speed that water
# from a neighbour can bring. A wave tank of jittered triangles at second
# order (200029) drained two elements beside its side wall to 6 mm at 30 m/s
# with every solver, until the reconstruction's gain over the stencil was
# bounded (hydro/reconstruction.cpp). (Before the generator stopped making
# folded triangles, the same case piled 1.7 m of water on a folded beach
# element, which the engine now refuses.)
REGRESSIONS = FIXED + ["river-100002", "valley-100009", "surge-100010", "surge-100058", "estuary-100103",
                       "valley-200027", "tank-200029"]
# Found by the suite and not mended yet (run with --case; with --levels for
# those found with local time stepping).
KNOWN = []
# The CI sample: the regressions, which hold every family.
SAMPLE = REGRESSIONS
# Found by the suite with local time stepping on every case, run with levels:
# a wave tank of jittered triangles graded 16:1 (100083) ran at 11 m/s
# while the eddy fluxes of the finest elements beside its level boundary
# kept the velocity gradients of the cycle's start over the cycle's 8 micro
# steps; a discharge into a steep dry valley (100117) piled 314 km of water
# into one element while dry ground near an open boundary stayed at the top
# level, unchecked for flooding within the cycle; a discharge into a steep
# dry valley on quads graded 16:1 (200069, the type-4 flux) drove a boundary
# element to 123 m/s, the inflow taking the supercritical root of the
# discharge boundary's cubic (47 m/s at critical inflow, the global step 37);
# a discharge into a steep dry valley (300081: mixed elements graded 16:1,
# the type-4 flux, first order) flung thin water at 67 m/s (the global step
# 49): elements drained within one step from 0.2 m to 0.5 to 3 cm under fast
# neighbours kept their momentum, 40 to 200 m/s for a step (now 36 m/s,
# the global step 32).
LEVEL_SAMPLE = ["tank-100083", "valley-100117", "valley-200069", "valley-300081"]
FAMILIES = ["flat", "estuary", "river", "valley", "surge", "tank"]


# ---- mesh --------------------------------------------------------------------------------


def make_mesh(rng, lx, ly, nx, ny, layout, bed, code_of, hole=None, grading=1.0, jitter=0.0):
    """Nodes on a (graded, jittered) grid, cells as quads or triangles.

    code_of(i, j) gives the code of boundary node (i, j); hole is a set of
    cells left out (their rim nodes become land). Returns the mesh text, the
    node bed levels and the element count."""
    xs = [lx * ((grading ** (i / nx) - 1.0) / (grading - 1.0) if grading != 1.0 else i / nx) for i in range(nx + 1)]
    ys = [ly * j / ny for j in range(ny + 1)]
    hole = hole or set()
    used = {}
    cells = []
    for j in range(ny):
        for i in range(nx):
            if (i, j) in hole:
                continue
            corners = [(i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)]
            for c in corners:
                used[c] = True
            if layout == "quad" or (layout == "mixed" and rng.random() < 0.5):
                cells.append(corners)
            else:
                diag = (i + j) % 2 if layout != "jtri" else rng.randrange(2)
                a, b, c, d = corners
                cells += [[a, b, c], [a, c, d]] if diag == 0 else [[a, b, d], [b, c, d]]
    # Boundary nodes: on the outer rim, or on the rim of the hole.
    def on_rim(i, j):
        return i in (0, nx) or j in (0, ny)

    def by_hole(i, j):
        return any((i + di, j + dj) in hole for di in (-1, 0) for dj in (-1, 0))

    pos = {}
    codes = {}
    for j in range(ny + 1):
        for i in range(nx + 1):
            if (i, j) not in used:
                continue
            x, y = xs[i], ys[j]
            boundary = on_rim(i, j) or by_hole(i, j)
            if jitter > 0 and not boundary:
                dx = min(xs[i + 1] - xs[i], xs[i] - xs[i - 1])
                x += rng.uniform(-jitter, jitter) * dx
                y += rng.uniform(-jitter, jitter) * (ly / ny)
            pos[(i, j)] = (x, y)
            codes[(i, j)] = (code_of(i, j) if on_rim(i, j) else 1) if boundary else 0

    # A strong jitter on a graded grid can move a node across the opposite
    # edge of a triangle and fold the mesh; such nodes go back to the grid.
    def folded(cell):
        tris = [cell] if len(cell) == 3 else [cell[:3], [cell[0], cell[2], cell[3]]]
        for t in tris:
            (ax, ay), (bx, by), (cx, cy) = ((round(pos[c][0], 3), round(pos[c][1], 3)) for c in t)
            if (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) <= 0:
                return True
        return False

    while True:
        bad = [c for cell in cells if folded(cell) for c in cell if pos[c] != (xs[c[0]], ys[c[1]])]
        if not bad:
            break
        for c in bad:
            pos[c] = (xs[c[0]], ys[c[1]])

    number = {}
    nodes = []
    zs = []
    for j in range(ny + 1):
        for i in range(nx + 1):
            if (i, j) not in pos:
                continue
            x, y = pos[(i, j)]
            number[(i, j)] = len(nodes) + 1
            z = bed(x, y)
            zs.append(z)
            nodes.append(f"{len(nodes) + 1} {X0 + x:.3f} {Y0 + y:.3f} {z:.4f} {codes[(i, j)]}")
    lines = [f"100079 1000 {len(nodes)} UTM-32"] + nodes
    lines.append(f"{len(cells)} 4 25")
    for k, cell in enumerate(cells, 1):
        ids = [number[c] for c in cell] + [0] * (4 - len(cell))
        lines.append(f"{k} " + " ".join(map(str, ids)))
    return "\n".join(lines) + "\n", np.array(zs), len(cells)


# ---- cases -------------------------------------------------------------------------------


def critical_speed(q, width):
    """Speed of a discharge q entering over width at critical depth: the
    fastest that the boundary itself drives it (the bound's other terms
    allow for the drop of the bed and the depth of the water)."""
    return (G * q / width) ** (1.0 / 3.0)



class Case:
    def __init__(self, name):
        self.name = name
        family, seed = name.rsplit("-", 1)
        self.family = family
        self.rng = random.Random(f"{family}:{seed}")
        self.series = {}
        self.boundary_speed = 0.0


def pick(rng, choices):
    return choices[rng.randrange(len(choices))]


def solver_settings(rng, case, order=None):
    s = {
        "type_of_Riemann_solver": pick(rng, [1, 2, 3, 4]),
        "scheme_of_space_discretization_horizontal": order or pick(rng, [1, 2, 2]),
        "scheme_of_time_integration": pick(rng, [1, 2, 2]),
        "CFL_critical_HD": pick(rng, [0.8, 0.9]),
    }
    case.solver = s
    return s


def tide_series(amplitude, duration, mean=0.0):
    rows = []
    t = 0.0
    while t <= duration + 600.0:
        rows.append((t, mean + amplitude * math.sin(2 * math.pi * t / PERIOD)))
        t += 600.0
    return rows


def level_bc(rng, kind, series):
    """A level-type boundary fed by the series `series`."""
    t = pick(rng, [6, 6, 10, 12]) if kind is None else kind
    bc = {"type": t, "format": 1, "file_name": f"{series}.zrn0", "item_number": 1}
    if t == 12:
        bc = {"type": 12, "type_of_data": 2, "format": 1, "file_name": f"{series}.zrn0", "item_number": 1,
              "DATA_2": {"format": 0, "constant_values": [0.0, 0.0]}}
    return bc


def build(name):
    """The setup, mesh and series of a named case."""
    c = Case(name)
    r = c.rng
    layout = pick(r, ["tri", "jtri", "quad", "mixed"])
    jitter = pick(r, [0.0, 0.15, 0.25, 0.35]) if layout in ("jtri", "mixed") else 0.0
    grading = pick(r, [1.0, 1.0, 4.0, 16.0])
    hole = None
    corner_open = r.random() < 0.25
    wind = None
    mouth, head = 2, 3
    wall = 1
    reported = c.family == "reported"  # the tidal flats as reported, seeds 0 to 26
    if c.family == "flat" or reported:
        # Tide over a sloping flat: the classic case that must run for days.
        lx, ly, dx = 3000.0, 600.0, pick(r, [50.0, 75.0, 100.0])
        amp = pick(r, [0.5, 1.0, 2.0])
        slope0, rise = -3.0, 1.5e-3
        shape = pick(r, ["smooth", "stepped", "random"])
        if reported:
            k = int(name.rsplit("-", 1)[1])
            amp, shape, corner_open = [0.5, 1.0, 2.0][k // 3 % 3], "smooth", False
        bumps = [(r.uniform(0, lx), r.uniform(0, ly), r.uniform(-0.6, 0.6)) for _ in range(6)]

        def bed(x, y):
            z = slope0 + rise * x
            if shape == "stepped":
                z = slope0 + 0.5 * math.floor((z - slope0) / 0.5)
            elif shape == "random":
                z += sum(a * math.exp(-((x - bx) ** 2 + (y - by) ** 2) / 200.0 ** 2) for bx, by, a in bumps)
            return z

        c.duration = 2 * PERIOD
        c.series["tide"] = tide_series(amp, c.duration)
        c.bcs = {mouth: level_bc(r, 6 if name in FIXED or reported else None, "tide")}
        if name in FIXED or reported:  # second order, two stages, Roe or HLLC, 50 m
            kind = k % 3 if reported else int(name[-1]) % 3
            layout, jitter, grading, dx = ["jtri", "quad", "mixed"][kind], 0.2, 1.0, 50.0
        if reported:
            c.duration = 25 * 3600.0
        dt = 300.0
        c.boundary_speed = 0.0
    elif c.family == "estuary":
        # A tidal mouth, a river at the head, banks that dry, an island.
        lx, ly, dx = 4000.0, 1000.0, pick(r, [80.0, 100.0])
        amp = pick(r, [0.8, 1.5])
        q = pick(r, [20.0, 80.0])

        def bed(x, y):
            bank = ((y - ly / 2) / (ly / 2)) ** 2
            return -6.0 + 3.0 * x / lx + 5.0 * bank

        c.duration = 2 * PERIOD
        c.series["tide"] = tide_series(amp, c.duration)
        c.series["river"] = [(0.0, q), (c.duration + 600.0, q)]
        c.bcs = {mouth: level_bc(r, None, "tide"),
                 head: {"type": 7, "format": 1, "file_name": "river.zrn0", "item_number": 1,
                        "type_of_soft_start": 1, "soft_time_interval": 3600.0}}
        nxh = int(lx / dx)
        nyh = int(ly / dx)
        hole = {(i, j) for i in range(nxh // 2 - 2, nxh // 2 + 2) for j in range(nyh // 2 - 1, nyh // 2 + 1)}
        dt = 300.0
        c.boundary_speed = critical_speed(q, ly)
    elif c.family == "river":
        # A river over a dry floodplain: discharge in, level out.
        lx, ly, dx = 3000.0, 800.0, pick(r, [50.0, 80.0])
        q = pick(r, [50.0, 200.0, 500.0])

        def bed(x, y):
            channel = -2.0 * math.exp(-((y - ly / 2) / 60.0) ** 2)
            return 1.0 - 1.0e-3 * x + channel + 0.3 * abs(y - ly / 2) / ly

        c.duration = 24 * 3600.0
        c.series["inflow"] = [(0.0, 0.0), (6 * 3600.0, q), (12 * 3600.0, q), (20 * 3600.0, 0.1 * q),
                              (c.duration + 600.0, 0.1 * q)]
        c.series["outlevel"] = [(0.0, -0.5), (c.duration + 600.0, -0.5)]
        inflow_type = pick(r, [7, 7, 5])
        if inflow_type == 7:
            c.bcs = {mouth: {"type": 7, "format": 1, "file_name": "inflow.zrn0", "item_number": 1}}
        else:
            c.bcs = {mouth: {"type": 4, "format": 0, "constant_values": [0.3, 0.0]}}
        c.bcs[head] = level_bc(r, pick(r, [6, 9, 10, 12]), "outlevel")
        if c.bcs[head]["type"] == 9:
            c.bcs[head] = {"type": 9, "format": 0, "constant_value": 0.0}
        dt = 300.0
        c.boundary_speed = critical_speed(q, 100.0) if inflow_type == 7 else 0.3
    elif c.family == "valley":
        # A flood wave (a breach hydrograph) into a steep dry valley.
        lx, ly, dx = 2000.0, 500.0, pick(r, [40.0, 50.0])
        q = pick(r, [200.0, 1000.0])

        def bed(x, y):
            return 10.0 - 0.03 * x + 4.0 * (abs(y - ly / 2) / (ly / 2)) ** 1.5

        c.duration = 3 * 3600.0
        c.series["breach"] = [(0.0, 0.0), (900.0, q), (2700.0, 0.0), (c.duration + 600.0, 0.0)]
        c.bcs = {mouth: {"type": 7, "format": 1, "file_name": "breach.zrn0", "item_number": 1}}
        dt = 60.0
        c.boundary_speed = critical_speed(q, 100.0)
    elif c.family == "surge":
        # A storm over a shelf and a beach: wind and pressure on a tide.
        lx, ly, dx = 8000.0, 2000.0, pick(r, [150.0, 200.0])

        def bed(x, y):
            return -10.0 + 11.5 * x / lx

        c.duration = 2 * PERIOD
        c.series["tide"] = tide_series(1.0, c.duration)
        c.bcs = {mouth: level_bc(r, None, "tide")}
        wind = {"speed": pick(r, [15.0, 25.0]), "direction": pick(r, [90.0, 270.0, 225.0])}
        dt = 300.0
        c.boundary_speed = 0.0
    elif c.family == "tank":
        # A wave tank: a solitary-like wave through a level boundary runs up
        # a dry beach, centimetre depths, millimetre flooding thresholds.
        lx, ly, dx = 8.0, 1.2, pick(r, [0.08, 0.1])

        def bed(x, y):
            return -0.10 + 0.15 * max(0.0, x - 3.0) / 5.0 * 1.5

        c.duration = 60.0
        rows = []
        for t in range(0, 62):  # whole seconds: the series' time axis
            rows.append((float(t), 0.02 / math.cosh((t - 10.0) / 3.0) ** 2))
        c.series["wave"] = rows
        c.bcs = {mouth: level_bc(r, pick(r, [6, 6, 10, 12]), "wave")}
        if name in FIXED:
            c.bcs[mouth] = level_bc(r, 6, "wave")
        dt = 1.0
        c.boundary_speed = 0.0
        c.thresholds = (0.0005, 0.002, 0.001)
        c.solver_extra = {"dt_min_HD": 1e-4}
    else:
        raise ValueError(f"unknown family {c.family}")

    nx, ny = max(4, int(round(lx / dx))), max(3, int(round(ly / dx)))
    if hole:
        nx, ny = int(lx / dx), int(ly / dx)

    def code_of(i, j):
        west, east = i == 0, i == nx
        corner = j in (0, ny)
        if west and mouth in c.bcs and (not corner or corner_open):
            return mouth
        if east and head in c.bcs and (not corner or corner_open):
            return head
        return wall

    sol = solver_settings(r, c, order=2 if name in FIXED else None)
    if name in FIXED or reported:  # as reported: Roe or HLLC (or HLL), two stages, CFL 0.8
        sol["type_of_Riemann_solver"] = [1, 3, 2][k // 9] if reported else [1, 3][int(name[-1]) % 2]
        sol["scheme_of_space_discretization_horizontal"] = 2
        sol["scheme_of_time_integration"] = 2
        sol["CFL_critical_HD"] = 0.8
        if c.family == "surge":  # second order, one stage, strong wind
            sol["scheme_of_time_integration"] = 1
    c.flood = 0 if (r.random() < 0.15 and c.family in ("flat", "surge") and name not in FIXED) else 1
    if reported:
        c.flood = 1
    wet_bed = (lambda x, y: min(bed(x, y), -2.5)) if not c.flood else bed  # without drying the bed stays wet

    text, zs, nel = make_mesh(r, lx, ly, nx, ny, layout, wet_bed, code_of, hole, grading, jitter)
    c.mesh = text
    c.dz = float(zs.max() - zs.min())
    c.desc = (f"{layout} j{jitter} g{grading}{' corner-open' if corner_open else ''} {nel} el; "
              + " ".join(f"bc{k}={v['type']}" for k, v in sorted(c.bcs.items()))
              + f"; solver {sol['type_of_Riemann_solver']} order {sol['scheme_of_space_discretization_horizontal']}"
              f" stages {sol['scheme_of_time_integration']} fd {c.flood}")
    c.dt = dt
    c.wind = wind
    return c


def toml_value(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, str):
        return f'"{v}"'
    if isinstance(v, list):
        return "[" + ", ".join(toml_value(x) for x in v) + "]"
    return repr(v)


def section(lines, name, keys):
    lines.append(f"\n[VantorHD.{name}]")
    subs = {}
    for k, v in keys.items():
        if isinstance(v, dict):
            subs[k] = v
        else:
            lines.append(f"{k} = {toml_value(v)}")
    for k, v in subs.items():
        section(lines, f"{name}.{k}", v)


# Keys given to every case's SOLUTION_TECHNIQUE (--levels: local time stepping).
SOLVER_OVERRIDES = {}


def write_case(c, folder, zrntool):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "case.mesh"), "w") as f:
        f.write(c.mesh)
    for s, rows in c.series.items():
        csv = os.path.join(folder, f"{s}.csv")
        with open(csv, "w") as f:
            f.write(f"time,{s}\n")
            for t, v in rows:
                day, rest = divmod(t, 86400.0)
                h, rest = divmod(rest, 3600.0)
                m, sec = divmod(rest, 60.0)
                f.write(f"2004-01-{1 + int(day):02d} {int(h):02d}:{int(m):02d}:{int(sec):02d},{v:.6f}\n")
        subprocess.run([zrntool, "csv2zrn0", csv, os.path.join(folder, f"{s}.zrn0"), "--type", "100000"],
                       check=True, capture_output=True)
    steps = int(round(c.duration / c.dt))
    lines = ["[VantorHD]", "delete_logfile = 1"]
    section(lines, "TIME", {"start_time": [2004, 1, 1, 0, 0, 0], "time_step_interval": c.dt,
                            "number_of_time_steps": steps})
    section(lines, "DOMAIN", {"file_name": "case.mesh"})
    section(lines, "MODULE_SELECTION", {"mode_of_hydrodynamic_module": 2})
    hd = {"mode": 2, "SOLUTION_TECHNIQUE": dict(c.solver)}
    hd["SOLUTION_TECHNIQUE"].update(getattr(c, "solver_extra", {}))
    hd["SOLUTION_TECHNIQUE"].update(SOLVER_OVERRIDES)
    if c.flood:
        fd = {"type": 1}
        if getattr(c, "thresholds", None):
            fd.update(drying_depth=c.thresholds[0], flooding_depth=c.thresholds[1], mass_depth=c.thresholds[2])
        hd["FLOOD_AND_DRY"] = fd
    hd["BED_RESISTANCE"] = {"type": 4, "MANNING_NUMBER": {"format": 0, "constant_value": 40.0}}
    hd["INITIAL_CONDITIONS"] = {"type": 1, "surface_elevation_constant": c.series.get("outlevel", [(0, 0.0)])[0][1]
                                if c.family == "river" else 0.0}
    if c.family == "valley":
        hd["INITIAL_CONDITIONS"]["surface_elevation_constant"] = -100.0
    if c.wind:
        hd["WIND_FORCING"] = {"type": 1, "format": 0, "constant_speed": c.wind["speed"],
                              "constant_direction": c.wind["direction"], "soft_time_interval": 3600.0,
                              "WIND_FRICTION": {"type": 0}}
    bcs = {"CODE_1": {"type": 1}}
    for code, bc in c.bcs.items():
        bcs[f"CODE_{code}"] = bc
    hd["BOUNDARY_CONDITIONS"] = bcs
    hd["OUTPUTS"] = {"number_of_outputs": 1, "OUTPUT_1": {
        "file_name": "area.zrnu", "title": c.name, "format": 2, "first_time_step": steps, "last_time_step": steps,
        "PARAMETERS_2D": {"MAXIMUM_WATER_DEPTH": True, "MAXIMUM_CURRENT_SPEED": True,
                          "SURFACE_ELEVATION": True, "U_VELOCITY": True, "V_VELOCITY": True}}}
    section(lines, "HYDRODYNAMIC_MODULE", hd)
    with open(os.path.join(folder, "setup.toml"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---- checks ------------------------------------------------------------------------------


def balance(log):
    vals = {}
    for label in ("Initial volume in model area", "Final volume in model area", "Total volume from boundaries",
                  "Total volume from source", "Continuity balance"):
        m = re.search(re.escape(label) + r" \(m\*\*3\)\s*:\s*(\S+)", log)
        vals[label] = float(m.group(1)) if m else math.nan
    scale = max(abs(vals["Initial volume in model area"]), abs(vals["Final volume in model area"]),
                abs(vals["Total volume from boundaries"]), 1.0)
    return abs(vals["Continuity balance"]) / scale


def run_case(vantorhd, zrntool, work, name, keep=False):
    t0 = time.time()
    c = build(name)
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    faults = []
    fields = {}
    for threads in (1, 2):
        sub = os.path.join(folder, f"t{threads}")
        write_case(c, sub, zrntool)
        # Passive waits: on a shared machine spinning threads starve each other.
        env = dict(os.environ, OMP_NUM_THREADS=str(threads), OMP_WAIT_POLICY="PASSIVE", TANO_PROGRESS="NONE")
        p = subprocess.run([vantorhd, "setup.toml"], cwd=sub, env=env, capture_output=True, text=True,
                           timeout=3600)
        log_path = os.path.join(sub, "setup.log")
        log = open(log_path, errors="replace").read() if os.path.exists(log_path) else p.stdout + p.stderr
        if p.returncode != 0:
            m = re.search(r"(BLOW-UP[^\n]*|Simulation stopped[^\n]*|Error[^\n]*)", log)
            faults.append(f"status {p.returncode}: {m.group(1) if m else p.stderr[-200:]}")
            break
        if threads == 1:
            rel = balance(log)
            if not rel <= 1e-9:
                faults.append(f"volume balance {rel:.2e}")
            if "CFL condition violated" in log:
                faults.append(f"CFL violations: {log.count('CFL condition violated in HD')}")
        try:
            with NETCDF_LOCK, Dataset(os.path.join(sub, "area.zrnu")) as ds:
                fields[threads] = {v: np.array(ds[v][:]) for v in ("maximum_water_depth", "maximum_current_speed",
                                                                   "surface_elevation", "u_velocity", "v_velocity")}
        except (OSError, IndexError, KeyError) as err:
            faults.append(f"result file: {err}")
            break
        if threads == 1:
            f = fields[1]
            hmax = float(np.nanmax(f["maximum_water_depth"]))
            smax = float(np.nanmax(f["maximum_current_speed"]))
            bound = 2 * math.sqrt(G * hmax) + math.sqrt(2 * G * c.dz) + c.boundary_speed
            if not smax <= bound:
                faults.append(f"speed {smax:.3g} m/s above {bound:.3g}")
            # A case where nothing moves tests nothing: its log must say why.
            if smax == 0.0 and "moves no water" not in log:
                faults.append("nothing moved and the log does not say why")
            c.smax = smax
    if len(fields) == 2:
        for v in fields[1]:
            a, b = fields[1][v], fields[2][v]
            if a.shape != b.shape or not np.array_equal(a.view(np.uint8), b.view(np.uint8)):
                faults.append(f"{v} differs on 2 threads")
                break
    if not keep and not faults:
        shutil.rmtree(folder, ignore_errors=True)
    return name, c.desc, getattr(c, "smax", math.nan), faults, time.time() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("vantorhd")
    ap.add_argument("bindir")
    ap.add_argument("work")
    ap.add_argument("--sample", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=0)
    ap.add_argument("--case", action="append", default=[])
    ap.add_argument("--reported", action="store_true")
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--levels", action="store_true", help="every case with local time stepping")
    ap.add_argument("--level-sample", action="store_true", help="the level regressions, with local time stepping")
    a = ap.parse_args()
    if a.levels or a.level_sample:
        SOLVER_OVERRIDES["type_of_local_time_stepping"] = 1
    names = list(a.case)
    if a.sample:
        names += SAMPLE
    if a.level_sample:
        names += LEVEL_SAMPLE
    if a.reported:
        names += [f"reported-{k}" for k in range(27)]
    for k in range(a.cases):
        names.append(f"{FAMILIES[k % len(FAMILIES)]}-{a.seed * 100000 + k}")
    if not names:
        ap.error("nothing to run: --sample, --level-sample, --cases or --case")
    zrntool = os.path.join(a.bindir, "zrntool")
    os.makedirs(a.work, exist_ok=True)
    failed = []
    t0 = time.time()
    with concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futures = [pool.submit(run_case, a.vantorhd, zrntool, a.work, n, bool(a.case)) for n in names]
        for fut in concurrent.futures.as_completed(futures):
            name, desc, smax, faults, secs = fut.result()
            print(f"{'FAIL' if faults else 'ok  '} {name:14s} {secs:6.1f} s  max speed {smax:6.3f}  {desc}"
                  + (f"\n       {'; '.join(faults)}" if faults else ""), flush=True)
            if faults:
                failed.append((name, desc, faults))
    print(f"\n{len(names)} cases, {len(failed)} failed, {time.time() - t0:.0f} s")
    if failed:
        print("\nfailed cases (rerun one with --case NAME):")
        for name, desc, faults in sorted(failed):
            print(f"  {name:14s} {'; '.join(faults)}\n  {'':14s} {desc}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

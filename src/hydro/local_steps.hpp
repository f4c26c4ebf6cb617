#pragma once
// Local time stepping (SOLUTION_TECHNIQUE type_of_local_time_stepping 1).
//
// An HD sub-step becomes a cycle of 2^top micro steps of dt_micro (at most
// the CFL step of the fastest element). Element e takes steps of
// 2^k dt_micro, its level k the largest (below maximum_number_of_levels)
// whose step lies within its own CFL step; levels of face neighbours differ
// by at most one, and wet/dry fronts (wet elements beside elements that are
// not, and every element that is not wet within 2^(levels-1) rings of
// water), open-boundary elements and source elements take level 0, so the
// flooding check, the boundary values and the sources act every micro
// step. At micro step j the elements of levels up to v (2^v the largest
// power of two dividing j; every level at j = 0) start a step; a face is
// evaluated with the step of its finer side, whenever that side starts one:
// the finer side books flux x its step into its own step at once, the
// coarser side sums flux x step over the faces' evaluations in its step,
// and every element applies its sum at the end of its own step. Both sides
// of a face book the same values, so water is conserved to round-off, and a
// lake at rest (every well-balanced flux zero) stays at rest at any level.
//
// Two stages: an element starting its step takes the first stage over half
// its own step from the fluxes of the current state, in which an element
// in the middle of its step shows its first-stage state (the state at its
// mid-step time, which is the current time for a neighbour one level
// coarser). The fluxes booked are then those of the first-stage states, so
// within a level the step is the two-stage step of the global scheme; at a
// level interface the coarser side shows its mid-step state to both of the
// finer side's steps.
//
// Face mass fluxes: after the cycle, face_flux_len holds each face's mass
// flux averaged over the cycle (what the flow moved through it over the
// sub-step), which transport and the budgets read with the sub-step.

#include "hydro/hd_module.hpp"
#include "hydro/sw_fluxes.hpp"
#include "mesh/mesh.hpp"

namespace vhd {

// Allocates the level arrays after the solver's tables (SetupSolverHD).
void PrepareLevelsHD(HdModule& hd, const HdSolver& solver, const Mesh& mesh);

// Levels of the next cycle from the CFL rates of the state
// (state.cfl_rate) for the smallest step dt_min (bounded as the global
// step): element and face levels and the lists by level. remainder, the
// time to the end of the overall step (0: not known), serves the count of
// the global step's updates. Returns top, the highest level present.
int FormLevelsHD(HdModule& hd, const HdSolver& solver, const Mesh& mesh, double dt_min, double remainder = 0.0);

// The cycle of length dt (2^top micro steps): the micro step and each
// face's step.
void SetCycleHD(HdModule& hd, double dt);

// The log block of the levels (elements per level, element updates against
// the global step); nothing while the levels are off.
void PrintLevelStatisticsHD(const HdModule& hd);

}  // namespace vhd

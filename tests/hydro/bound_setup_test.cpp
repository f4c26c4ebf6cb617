// Boundary-condition setup: the face list and its value pairs, cyclic pairs,
// tilting points, the corrections of the boundary update on prescribed
// states and forcing fields, and the refusals of bad setups.
// Open boundaries on every element shape: a simple wave leaving through the
// absorbing boundaries (reflection against the exact answer, none), and
// discharge boundaries delivering the prescribed volume onto dry and wet
// beds. Channel flows against exact or well-known solutions: a tide through
// a level boundary (linear long-wave theory), steady discharge into a sloping
// frictional channel (Manning normal depth), periodic channels, and velocity
// and flux boundaries delivering their discharge.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "bound_support.hpp"
#include "hydro/bound.hpp"

namespace vhd {
namespace {

using test::BoundCase;
using test::Channel;
using test::CodeSection;
using test::Flat;

double Level0(double, double) { return 0.0; }

// ---- face list and values ------------------------------------------------------------

// The face list by codes, each face with the value pairs of its type (too
// few pairs go unnoticed by the flows, which read past them).
TEST(BoundSetup, FaceListFollowsTheCodesWithTheValuesOfEachType) {
  BoundCase b;
  // West 2 (Flather with a discharge constraint), east 3 (Flather without),
  // south 4 (velocity), north land.
  b.Make(Channel(6, 4, 10.0, 10.0, Flat(5.0), 2, 3, 4, 1), 10.0, 10,
         CodeSection(2, "type = 12\ntype_interpolation_constrain = 1\ntype_of_data = 1\n"
                        "constant_values = [0.1, 0.2, 0.3, 4.0]\ntype_of_soft_start = 0\n") +
             CodeSection(3, "type = 12\nconstant_value = 0.5\n[VantorHD.HYDRODYNAMIC_MODULE.BOUNDARY_CONDITIONS."
                            "CODE_3.DATA_2]\nconstant_values = [1.0, 2.0]\n") +
             CodeSection(4, "type = 4\nconstant_values = [0.5, 0.0]\n"));
  const HdBoundary& bc = b.c.hd.boundary;
  ASSERT_EQ(bc.ncodes, 4);
  const int nfaces[] = {6, 4, 4, 6}, nvalues[] = {2, 8, 6, 4};  // code 1: the north side
  ASSERT_EQ(bc.faces.size(), bc.codes[1].nfaces + 4 + 4 + 6);
  int k = 0;
  for (int code = 1; code <= 4; ++code) {
    EXPECT_EQ(b.NFaces(code), nfaces[code - 1]);
    EXPECT_EQ(bc.codes[code].first_face, k + 1);
    EXPECT_EQ(b.Face(code, 1).nvalues, nvalues[code - 1]);
    for (int j = 1; j <= b.NFaces(code); ++j) {
      const BoundaryFaceCondition& fc = bc.faces[++k];
      EXPECT_EQ(fc.code, code);
      EXPECT_EQ(b.c.mesh.faces.code[fc.face], code);
      EXPECT_EQ(fc.element, b.c.mesh.faces.element1[fc.face]);
      EXPECT_EQ(bc.face_condition[fc.face], k);
    }
  }
  // Every key of a code is logged, with its default when absent.
  EXPECT_NE(b.Log().find("type_of_pressure_correction"), std::string::npos);
}

TEST(BoundSetup, CornerNodesOfEitherCodeGiveTheSameOpenFacesAndTurnsAreWarned) {
  // West open (2): its corner nodes carry the land code (as generated) or
  // the open code; either way the four west faces are open, no wall face.
  for (const bool corner_open : {false, true}) {
    BoundCase b;
    b.Make(Channel(6, 4, 10.0, 10.0, Flat(5.0), 2, 1), 10.0, 10, CodeSection(2, "type = 6\nconstant_value = 0.0\n"),
           [&](Mesh& mesh) {
             for (int n = 1; n <= mesh.nodes.nnodes; ++n)
               if (corner_open && mesh.nodes.x[n] == 0.0) mesh.nodes.code[n] = 2;
           });
    EXPECT_EQ(b.NFaces(2), 4) << corner_open;
    const std::string log = b.Log();
    EXPECT_NE(log.find("Open boundary code 2: 4 faces in 1 stretch, length 40 m, outward normals (degrees from "
                       "east, faces): 180 (4)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("turns a corner"), std::string::npos);
  }
  // A lone open node at the south-west corner opens the two faces beside it,
  // at right angles: both are warned, by their nodes (numbered row by row
  // from the south-west corner).
  BoundCase b;
  b.Make(Channel(6, 4, 10.0, 10.0, Flat(5.0), 1, 1), 10.0, 10, CodeSection(2, "type = 6\nconstant_value = 0.0\n"),
         [](Mesh& mesh) { mesh.nodes.code[1] = 2; });
  EXPECT_EQ(b.NFaces(2), 2);
  const std::string log = b.Log();
  EXPECT_NE(log.find("the boundary face from node 1 to node 2 turns a corner"), std::string::npos) << log;
  EXPECT_NE(log.find("the boundary face from node 8 to node 1 turns a corner"), std::string::npos) << log;
}

// Water flowing in through a level boundary brings no tangential velocity
// unless type_secondary = 1 asks for the inner one, which is warned.
TEST(BoundSetup, LevelInflowKeepingTheInnerTangentialVelocityIsWarned) {
  for (const int secondary : {0, 1}) {
    BoundCase b;
    const std::string key = secondary ? "type_secondary = 1\n" : "";
    b.Make(Channel(6, 4, 10.0, 10.0, Flat(5.0), 2, 1), 10.0, 10,
           CodeSection(2, "type = 6\nconstant_value = 0.0\n" + key));
    const std::string log = b.Log();
    EXPECT_EQ(log.find("type_secondary = 1: water flowing in through this level boundary keeps the tangential") !=
                  std::string::npos,
              secondary == 1)
        << log;
  }
}

// Each update shifts the new values into the old ones (no flow test sees
// the lag of one update that a missing shift gives).
TEST(BoundSetup, UpdatesShiftNewValuesIntoOldOnes) {
  BoundCase b;
  // A level rising linearly over 100 s from 0 (soft start type 1).
  b.Make(Channel(4, 2, 10.0, 10.0, Flat(5.0), 2, 1), 10.0, 20,
         CodeSection(2, "type = 6\nconstant_value = 1.0\ntype_of_soft_start = 1\nsoft_time_interval = 100.0\n"));
  b.Start(Level0);
  const BoundaryFaceCondition& fc = b.Face(2, 1);
  EXPECT_DOUBLE_EQ(NewValue(fc, 1), 0.0);
  EXPECT_DOUBLE_EQ(OldValue(fc, 1), 0.0);
  UpdateBoundaryValuesHD(b.c.hd, b.c.mesh, 30.0);
  EXPECT_DOUBLE_EQ(NewValue(fc, 1), 0.3);
  EXPECT_DOUBLE_EQ(OldValue(fc, 1), 0.0);
  UpdateBoundaryValuesHD(b.c.hd, b.c.mesh, 50.0);
  EXPECT_DOUBLE_EQ(NewValue(fc, 1), 0.5);
  EXPECT_DOUBLE_EQ(OldValue(fc, 1), 0.3);
}

TEST(BoundSetup, CyclicFacesPairInOppositeOrderWithThePartnerElement) {
  BoundCase b;
  b.Make(Channel(5, 3, 10.0, 10.0, Flat(5.0), 2, 3), 10.0, 10,
         CodeSection(2, "type = 15\ncode_cyclic = 3\n") + CodeSection(3, "type = 15\n"));
  const Mesh& m = b.c.mesh;
  for (int code : {2, 3}) {
    ASSERT_EQ(b.NFaces(code), 3);
    for (int j = 1; j <= 3; ++j) {
      const BoundaryFaceCondition& fc = b.Face(code, j);
      const int partner = static_cast<int>(fc.values[0]);
      EXPECT_EQ(fc.values[1], fc.values[0]);
      // The partner element sits at the same y across the channel.
      EXPECT_NEAR(m.elements.yc[partner], m.elements.yc[fc.element], 1e-9);
      EXPECT_NEAR(std::abs(m.elements.xc[partner] - m.elements.xc[fc.element]), 40.0, 1e-9);
    }
  }
}

// ---- tilting points and the along-boundary integration ------------------------------------

// A level boundary on the west side (5 faces of 10 m running south along
// x = 0), bed depth per face set by bed(y).
void MakeTilt(BoundCase& b, const std::string& keys, std::function<double(double, double)> bed = Flat(4.0)) {
  b.Make(Channel(3, 5, 10.0, 10.0, std::move(bed), 2, 1), 10.0, 10,
         CodeSection(2, "type = 6\nconstant_value = 0.0\ntype_of_soft_start = 0\n" + keys));
}

TEST(BoundSetup, TiltingPointChoices) {
  auto deep_at_y25 = [](double, double y) { return -4.0 - (std::abs(y - 25.0) < 6.0 ? 1.0 : 0.0); };
  struct Row {
    std::string keys;
    int point;
  } rows[] = {{"type_of_wind_correction = 1\n", 3},  // deepest face: centre y = 25, third from the north
              {"type_of_wind_correction = 1\ntype_of_tilting_point = 2\n", 1},
              {"type_of_coriolis_correction = 1\ntype_of_tilting_point = 3\n", 5},
              {"type_of_wind_correction = 1\ntype_of_tilting_point = 4\npoint_tilting = 4\n", 4}};
  for (const Row& r : rows) {
    BoundCase b;
    MakeTilt(b, r.keys, deep_at_y25);
    EXPECT_EQ(b.c.hd.boundary.codes[2].point_tilting, r.point) << r.keys;
  }
}

// Uniform depth 4 m. A kinematic wind stress of 1e-4 m2/s2 blowing south
// (along the boundary walk) gives the level slope tau / (g h) along the walk,
// zero at the first face. Inflow across the boundary (u = 0.5 m/s, q_n = -2
// m2/s outward) with f = 1e-4 gives the geostrophic slope -f q_n / (g h),
// zero at the third face. The data value stays as read.
TEST(BoundSetup, WindAndCoriolisTiltingIntegrateTheSlopeAlongTheBoundary) {
  struct Row {
    std::string keys;
    double u0;
    Array1<double> BoundaryForcingFields::*field;
    double value;
    int zero;
    double slope;
  } rows[] = {{"type_of_wind_correction = 1\ntype_of_tilting_point = 2\n", 0.0, &BoundaryForcingFields::wind_y, -1e-4,
               1, 1e-4 / (kPhysical.g * 4.0)},
              {"type_of_coriolis_correction = 1\ntype_of_tilting_point = 4\npoint_tilting = 3\n", 0.5,
               &BoundaryForcingFields::coriolis, 1e-4, 3, 2e-4 / (kPhysical.g * 4.0)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.keys);
    BoundCase b;
    MakeTilt(b, r.keys);
    b.Start(Level0, [&r](double, double) { return r.u0; });
    HdModule& hd = b.c.hd;
    (hd.boundary.forcing.*r.field).assign(hd.state.nelements, r.value);
    UpdateBoundaryValuesHD(hd, b.c.mesh, 10.0);
    for (int j = 1; j <= b.NFaces(2); ++j) {
      EXPECT_NEAR(OldValue(b.Face(2, j), 1), r.slope * 10.0 * (j - r.zero), 1e-15) << "face " << j;
      EXPECT_DOUBLE_EQ(NewValue(b.Face(2, j), 1), 0.0);
    }
  }
}

TEST(BoundSetup, RadiationStressStepsAreZeroAtTheDeepestFace) {
  BoundCase b;
  MakeTilt(b, "", [](double, double y) { return y > 40.0 ? -6.0 : -4.0; });  // deepest: first face (north)
  b.Start(Level0);
  HdModule& hd = b.c.hd;
  const double F = 2e-4;  // force per unit area / rho, along the walk (south)
  for (int e = 1; e <= hd.state.nelements; ++e) hd.boundary.forcing.radiation_y[e] = -F;
  UpdateBoundaryValuesHD(hd, b.c.mesh, 10.0);
  double node = 0.0, expected_first = 0.0;
  for (int j = 1; j <= b.NFaces(2); ++j) {
    const BoundaryFaceCondition& fc = b.Face(2, j);
    const double rise = F / (kPhysical.g * hd.state.h[fc.element]) * 10.0;
    const double face = node + 0.5 * rise;
    node += rise;
    if (j == 1) expected_first = face;
    EXPECT_NEAR(OldValue(fc, 1), face - expected_first, 1e-15) << "face " << j;
  }
}

// ---- discharge distribution and Flather constraint ---------------------------------------

// A discharge is shared by depth to the five thirds and carried exactly; over
// a dry boundary it spreads evenly.
TEST(BoundSetup, DischargeIsSharedByDepthToTheFiveThirdsAndCarriedExactly) {
  BoundCase b;
  // West boundary over a bed that deepens to the north: 2, 3, 4, 5 m.
  b.Make(Channel(3, 4, 10.0, 10.0, [](double, double y) { return -(2.0 + std::floor(y / 10.0 - 1e-9)); }, 2, 1),
         10.0, 10, CodeSection(2, "type = 7\nconstant_value = 30.0\ntype_of_soft_start = 0\n"));
  b.Start(Level0);
  const auto weight = [&](int j) { return std::pow(b.c.hd.state.d[b.Face(2, j).element], 5.0 / 3.0); };
  double carried = 0.0, weight_sum = 0.0;
  for (int j = 1; j <= b.NFaces(2); ++j) {
    carried += OldValue(b.Face(2, j), 1) * b.c.mesh.faces.length[b.Face(2, j).face];
    weight_sum += weight(j) * 10.0;
  }
  EXPECT_NEAR(carried, 30.0, 1e-12);
  for (int j = 1; j <= b.NFaces(2); ++j) EXPECT_NEAR(OldValue(b.Face(2, j), 1), 30.0 * weight(j) / weight_sum, 1e-12);
  BoundCase dry;
  dry.Make(Channel(3, 4, 10.0, 10.0, [](double, double) { return 1.0; }, 2, 1), 10.0, 10,
           CodeSection(2, "type = 7\nconstant_value = 8.0\ntype_of_soft_start = 0\n"));
  dry.Start([](double, double) { return 1.0; });
  for (int j = 1; j <= dry.NFaces(2); ++j) EXPECT_DOUBLE_EQ(OldValue(dry.Face(2, j), 1), 8.0 / 40.0);
}

TEST(BoundSetup, FlatherConstraintScalesOrShiftsTheVelocitiesToTheDischarge) {
  // Flather boundary on the west side (outward normal -x), level 0 over 5 m,
  // data velocity (u, v) and a prescribed discharge Qs; constrain 1 scales,
  // 2 shifts. Without a data velocity there is nothing to scale.
  struct Row {
    int constrain;
    const char* values;
    double Q, vsum;
  } rows[] = {{1, "[0.0, 0.2, 0.1, 60.0]", 60.0, 4 * 0.1 * 60.0 / 40.0},  // both components scaled
              {2, "[0.0, 0.2, 0.1, 60.0]", 60.0, 0.4},                    // the normal one shifted
              {1, "[0.0, 0.0, 0.3, 60.0]", 0.0, 4 * 0.3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.values);
    BoundCase b;
    b.Make(Channel(3, 4, 10.0, 10.0, Flat(5.0), 2, 1), 10.0, 10,
           CodeSection(2, "type = 12\ntype_of_data = 1\ntype_interpolation_constrain = " + std::to_string(r.constrain) +
                              "\nconstant_values = " + r.values + "\ntype_of_soft_start = 0\n"));
    b.Start(Level0);
    double Q = 0.0, vsum = 0.0;
    for (int j = 1; j <= b.NFaces(2); ++j) {
      Q += OldValue(b.Face(2, j), 2) * 5.0 * 10.0;  // -u.n h L with n = (-1, 0)
      vsum += OldValue(b.Face(2, j), 3);
    }
    if (r.Q == 0.0) {  // left alone
      EXPECT_EQ(Q, 0.0);
      EXPECT_DOUBLE_EQ(vsum, r.vsum);
    } else {
      EXPECT_NEAR(Q, r.Q, 1e-10);
      EXPECT_NEAR(vsum, r.vsum, 1e-12);
    }
  }
}

TEST(BoundSetup, DischargeCelerityJoinsTheDischargeWithTheCharacteristic) {
  const double g = 9.81;
  for (double q : {-3.0, -0.5, 0.0, 0.5, 2.0, 10.0}) {
    for (double R : {-40.0, 0.0, 2.0, 5.0, 12.0, 20.0}) {
      const double c = DischargeCelerity(q, R, g);
      const double f = (2 * c - R) * c * c - g * q;
      // An inflow is never supercritical at the boundary: at least its
      // critical celerity, also when the inner water runs away (R < 0).
      const double critical = q > 0 ? std::cbrt(g * q) : std::max(R, 0.0) / 3.0;
      EXPECT_GE(c, critical - 1e-12) << "q " << q << " R " << R;
      if (c > critical + 1e-9) {
        EXPECT_NEAR(f, 0.0, 1e-9 * (1 + std::abs(g * q))) << "q " << q << " R " << R;
      } else {
        EXPECT_GE(f, -1e-9) << "q " << q << " R " << R;  // no subcritical root: critical
      }
    }
  }
}

// ---- bad setups -----------------------------------------------------------------------------

TEST(BoundSetupDeath, BadSetupsStopWithTheirMessages) {
  const std::string pair = CodeSection(2, "type = 15\ncode_cyclic = 3\n") + CodeSection(3, "type = 15\n");
  struct Case {
    RectangleMeshSpec spec;
    std::string sections, message;
  };
  std::vector<Case> cases = {
      // Code 2 on both ends of the channel: two separate stretches.
      {Channel(4, 3, 10.0, 10.0, Flat(2.0), 2, 2), CodeSection(2, "type = 6\ntype_of_coriolis_correction = 1\n"),
       "SetupBoundCondHD: Only one section allowed when coriolis/wind correction is included"},
      // South side (code 2) of 11 faces against the west side (code 3) of 10.
      {Channel(11, 10, 10.0, 10.0, Flat(2.0), 3, 1, 2, 1), pair,
       "SetupBoundCondHD: The number of faces must be the same"},
      // Ten faces each, of 10 m and of 10.5 m.
      {Channel(10, 10, 10.0, 10.5, Flat(2.0), 3, 1, 2, 1), pair,
       "SetupBoundCondHD: Length of faces must be identical"},
      {Channel(4, 4, 10.0, 10.0, Flat(2.0), 2, 1), CodeSection(2, "type = 15\n"),
       "SetupBoundCondHD: Cyclic boundary not identified"},
  };
  for (int type : {3, 8, 13, 14, 16, 0}) {
    cases.push_back({Channel(3, 3, 10.0, 10.0, Flat(2.0), 2, 1),
                     CodeSection(2, "type = " + std::to_string(type) + "\n"), "Format not supported for data input"});
  }
  for (int point : {0, 6}) {
    cases.push_back({Channel(3, 5, 10.0, 10.0, Flat(2.0), 2, 1),
                     CodeSection(2, "type = 10\ntype_of_wind_correction = 1\ntype_of_tilting_point = 4\npoint_tilting = " +
                                        std::to_string(point) + "\n"),
                     "SetupBoundCondHD: Illegal value of tilting point"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sections);
    BoundCase b;
    test::ExpectStop([&] { b.Make(c.spec, 10.0, 10, c.sections); }, b.log_path, c.message);
  }
}

using test::BoundCase;
using test::Channel;
using test::CodeSection;
using test::Flat;
using test::WriteSeries;

constexpr double kG = 9.81;

const CellLayout kLayouts[] = {CellLayout::kQuadrilaterals, CellLayout::kRightTriangles, CellLayout::kMixed};

const char* LayoutName(CellLayout layout) {
  switch (layout) {
    case CellLayout::kQuadrilaterals: return "quadrilaterals";
    case CellLayout::kRightTriangles: return "right triangles";
    case CellLayout::kMixed: return "mixed";
    default: return "random triangles";
  }
}

struct Reflection {
  double incident = 0.0;   // crest of the incident wave at the gauge (m)
  double reflected = 0.0;  // largest level of what comes back, with its sign (m)
  int run_status = 0;
};

// A simple wave 10 mm high and 2 km long (50 elements) on 10 m of water,
// whose surface at rest lies `mean` above the datum, runs east in a channel
// 8 km long, closed in the west, with the boundary under test in the east.
// The gauge, 2.5 km from the boundary, sees the incident wave pass before
// anything reflected can reach it; every departure from the mean level it
// sees afterwards is reflection. Levels are cross-section means.
Reflection OutgoingWave(const std::string& east, CellLayout layout, int order, double mean) {
  const double H = 10.0, a = 0.01, lambda = 2000.0, dx = lambda / 50.0, x0 = 2000.0;
  const int nx = 200, ny = 3;
  const double L = nx * dx, c0 = std::sqrt(kG * H), x_gauge = L - 2500.0;
  BoundCase b;
  b.Make(Channel(nx, ny, dx, dx, Flat(H - mean), 1, 2, 1, 1, layout), 10.0, 160, east);
  test::SetScheme(b.c.hd, 1, order);
  auto wave = [&](double x, double) {
    return x > x0 && x < x0 + lambda ? a * std::pow(std::sin(std::numbers::pi * (x - x0) / lambda), 2) : 0.0;
  };
  auto eta0 = [&](double x, double y) { return mean + wave(x, y); };
  // Riemann invariant u - 2 sqrt(g h) of still water: nothing runs west.
  b.Start(eta0, [&](double x, double y) { return 2.0 * (std::sqrt(kG * (H + wave(x, y))) - c0); });

  const double t_passed = (x_gauge - x0) / c0;                       // tail of the incident wave
  const double t_back = (2.0 * L - x_gauge - x0 - lambda) / c0 - 20.0;  // earliest reflection
  Reflection r;
  for (int j = 1; j <= 160 && b.c.run_status >= 0; ++j) {
    const double t = 10.0 * j;
    test::RunTo(b.c, t);
    double sum = 0.0;
    int n = 0;
    for (int e = 1; e <= b.c.hd.state.nelements; ++e) {
      if (std::abs(b.c.mesh.elements.xc[e] - x_gauge) < dx) sum += b.c.hd.state.eta[e], ++n;
    }
    const double eta = sum / n - mean;
    if (t < t_passed) r.incident = std::max(r.incident, eta);
    if (t > t_back && std::abs(eta) > std::abs(r.reflected)) r.reflected = eta;
  }
  r.run_status = b.c.run_status;
  return r;
}

TEST(BoundOpen, OutgoingWaveLeavesOnEveryElementShape) {
  // The level boundaries prescribe the mean level, at the datum and off it.
  auto flather = [](const std::string& level) {
    return CodeSection(2, "type = 12\nconstant_value = " + level + "\n") +
           test::HdSection("BOUNDARY_CONDITIONS.CODE_2.DATA_2", "constant_values = [0.0, 0.0]\n");
  };
  auto weak = [](const std::string& level) { return CodeSection(2, "type = 10\nconstant_value = " + level + "\n"); };
  auto transmissive = [](const std::string&) { return CodeSection(2, "type = 9\n"); };
  struct Row {
    const char* name;
    std::function<std::string(const std::string&)> section;
    double bound;
  } rows[] = {{"weakly reflecting level (10)", weak, 0.02},
              {"Flather (12)", flather, 0.02},
              {"transmissive (9)", transmissive, 0.10}};
  // Each boundary on every element shape, at both orders and both levels.
  struct Run {
    CellLayout layout;
    int order;
    double mean;
  };
  const Run runs[] = {{CellLayout::kQuadrilaterals, 1, 0.0}, {CellLayout::kRightTriangles, 2, 1.3},
                      {CellLayout::kMixed, 2, 0.0}, {CellLayout::kMixed, 1, 1.3}};
  for (const Row& row : rows) {
    for (const Run& run : runs) {
      const Reflection r = OutgoingWave(row.section(std::to_string(run.mean)), run.layout, run.order, run.mean);
      const std::string what = std::string(row.name) + ", mean level " + std::to_string(run.mean) + ", " +
                               LayoutName(run.layout) + ", order " + std::to_string(run.order);
      std::printf("%s: reflected %.2f %%\n", what.c_str(), 100.0 * r.reflected / r.incident);
      ASSERT_GE(r.run_status, 0) << what;
      EXPECT_GT(r.incident, 0.8 * 0.01) << what;
      EXPECT_LT(std::abs(r.reflected) / r.incident, row.bound) << what << ": reflected " << r.reflected;
    }
  }
  // A wall sends the wave back: the gauge does see reflection.
  const Reflection wall = OutgoingWave(CodeSection(2, "type = 1\n"), CellLayout::kQuadrilaterals, 1, 0.0);
  EXPECT_GT(std::abs(wall.reflected) / wall.incident, 0.8) << wall.reflected;
}

TEST(BoundOpen, TransmissiveBoundaryStaysStableUnderAPeriodicWave) {
  // A 1 cm wave of period 200 s enters through a weakly reflecting level
  // boundary in the west for an hour and leaves through the transmissive
  // boundary in the east: the levels stay within the wave's amplitude (a
  // standing wave of full reflection would double it).
  const double H = 10.0, a = 0.01, T = 200.0, dx = 40.0, w = 2.0 * std::numbers::pi / T;
  for (CellLayout layout : kLayouts) {
    for (int order : {1, 2}) {
      BoundCase b;
      test::WriteSeries(b.dir.file("wave.zrn0"), TimeAxis{}, 10.0, 362, [&](double t) { return a * std::sin(w * t); });
      b.Make(Channel(100, 3, dx, dx, Flat(H), 2, 3, 1, 1, layout), 60.0, 60,
             CodeSection(2, "type = 10\nformat = 1\nfile_name = \"wave.zrn0\"\nitem_number = 1\n"
                            "type_of_soft_start = 0\n") +
                 CodeSection(3, "type = 9\n"));
      test::SetScheme(b.c.hd, 1, order);
      b.Start([](double, double) { return 0.0; });
      double eta_max = 0.0;
      for (int step = 1; step <= 60 && b.c.run_status >= 0; ++step) {
        test::RunTo(b.c, 60.0 * step);
        for (int e = 1; e <= b.c.hd.state.nelements; ++e) eta_max = std::max(eta_max, std::abs(b.c.hd.state.eta[e]));
      }
      ASSERT_GE(b.c.run_status, 0) << LayoutName(layout) << ", order " << order;
      EXPECT_LT(eta_max, 1.1 * a) << LayoutName(layout) << ", order " << order;
    }
  }
}

TEST(BoundOpen, LevelBoundariesHoldALakeAtRestOffDatum) {
  // A basin over a bed sloping in x and y, open in the west and the east,
  // walls in the south and the north, at rest at a level above or below the
  // datum that both boundaries prescribe: nothing may move.
  auto bed = [](double x, double y) { return -10.0 + 0.002 * x + 0.003 * y; };
  auto level_section = [](int code, int type, double level) {
    const std::string value = std::to_string(level);
    std::string body = "type = " + std::to_string(type) + "\ntype_of_soft_start = 0\nconstant_value = " + value + "\n";
    if (type == 9) body = "type = 9\n";
    std::string text = CodeSection(code, body);
    if (type == 12)
      text += test::HdSection("BOUNDARY_CONDITIONS.CODE_" + std::to_string(code) + ".DATA_2",
                              "constant_values = [0.0, 0.0]\n");
    return text;
  };
  // Each level on two element shapes, one at each order.
  struct Run {
    double level;
    CellLayout layout;
    int order;
  };
  const Run runs[] = {{1.3, CellLayout::kQuadrilaterals, 1}, {1.3, CellLayout::kRandomTriangles, 2},
                      {-0.7, CellLayout::kRightTriangles, 2}, {-0.7, CellLayout::kMixed, 1}};
  for (int type : {6, 10, 12, 9}) {
    for (const Run& run : runs) {
      const std::string what = "type " + std::to_string(type) + ", level " + std::to_string(run.level) + ", " +
                               LayoutName(run.layout) + ", order " + std::to_string(run.order);
      BoundCase b;
      b.Make(Channel(20, 6, 50.0, 50.0, bed, 2, 3, 1, 1, run.layout), 50.0, 40,
             level_section(2, type, run.level) + level_section(3, type, run.level));
      test::SetScheme(b.c.hd, 1, run.order);
      b.Start([&run](double, double) { return run.level; });
      test::RunTo(b.c, 2000.0);
      ASSERT_GE(b.c.run_status, 0) << what;
      EXPECT_LT(test::DepartureFromRest(b.c, run.level), 1e-10) << what;
    }
  }
}

// Thin water draining down a slope of 5 % through an open boundary, second
// order with flooding and drying: its outflow is limited where an element
// is sent out more water than it holds. The run must not depend on the
// datum: the same case 30 m lower or higher drains the same volume.
TEST(BoundOpen, DrainingThroughAnOpenBoundaryDoesNotDependOnTheDatum) {
  for (int type : {9, 10}) {
    for (CellLayout layout : {CellLayout::kRandomTriangles, CellLayout::kQuadrilaterals}) {
      std::vector<double> base;
      long long base_steps = 0;
      for (double datum : {0.0, -30.0, 30.0}) {
        auto bed = [datum](double x, double) { return datum - 0.05 * x; };
        const std::string body =
            type == 9 ? "type = 9\n"
                      : "type = 10\ntype_of_soft_start = 0\nconstant_value = " + std::to_string(datum - 100.0) + "\n";
        BoundCase b;
        b.Make(Channel(20, 4, 10.0, 10.0, bed, 1, 2, 1, 1, layout), 5.0, 40, CodeSection(2, body));
        test::SetScheme(b.c.hd, 1, 2);
        test::SetFloodDry(b.c.hd, 0.005, 0.05, 0.1);
        b.Start([datum](double x, double) { return datum - 0.05 * x + 0.2 * std::exp(-x / 50.0); });
        const double v0 = test::Volume(b.c);
        std::vector<double> volumes;
        for (int k = 1; k <= 8; ++k) {
          test::RunTo(b.c, 5.0 * k);
          volumes.push_back(test::Volume(b.c) / v0);
        }
        const std::string what = "type " + std::to_string(type) + ", " + LayoutName(layout) + ", datum " +
                                 std::to_string(datum);
        ASSERT_GE(b.c.run_status, 0) << what;
        EXPECT_LT(volumes.back(), 0.5) << what;  // most of the water has left
        if (base.empty()) {
          base = volumes;
          base_steps = b.c.hd.n_steps;
          continue;
        }
        for (int k = 0; k < 8; ++k) EXPECT_NEAR(volumes[k], base[k], 1e-9) << what << ", t " << 5 * (k + 1);
        EXPECT_EQ(b.c.hd.n_steps, base_steps) << what;
      }
    }
  }
}

// ---- discharge onto dry and wet beds ----------------------------------------------------------

TEST(BoundOpen, DischargeBoundaryDeliversThePrescribedVolume) {
  // 1 m3/s for 100 s through the west side of a channel whose bed falls at
  // 1 % to the east, dry or under 1 m of water at the boundary, with every
  // Riemann solver. The central flux (type 0) runs onto the dry bed only:
  // without dissipation a disturbance on the wet channel of right triangles
  // grows at first order until the blow-up check stops the run, whatever the
  // boundary does.
  const double Q = 1.0, T = 100.0;
  int k = 0;
  for (int solver : {0, 1, 2, 3, 4}) {
    for (int approach : {1, 2, 3}) {
      for (double level : {0.0, 1.0}) {
        for (int order : {1, 2}) {
          if (solver == 0 && level > 0) continue;
          const CellLayout layout = kLayouts[k++ % 3];
          BoundCase b;
          b.Make(Channel(30, 4, 10.0, 10.0, [](double x, double) { return -0.01 * x; }, 2, 1, 1, 1, layout), 10.0, 10,
                 CodeSection(2, "type = 7\napproach = " + std::to_string(approach) +
                                    "\nconstant_value = 1.0\ntype_of_soft_start = 0\n"));
          test::SetScheme(b.c.hd, solver, order);
          test::SetFloodDry(b.c.hd, 0.005, 0.05, 0.1);
          b.Start([&](double, double) { return level; });
          const double v0 = test::Volume(b.c);
          test::RunTo(b.c, T);
          const std::string what = "solver " + std::to_string(solver) + ", approach " + std::to_string(approach) +
                                   (level > 0 ? ", wet bed, " : ", dry bed, ") + LayoutName(layout) + ", order " +
                                   std::to_string(order);
          ASSERT_GE(b.c.run_status, 0) << what;
          const double entered = test::Volume(b.c) - v0 - b.c.hd.flood_dry.mass_correction.Value();
          EXPECT_NEAR(entered / (Q * T), 1.0, 0.01) << what;
        }
      }
    }
  }
}

// ---- tide through a level boundary --------------------------------------------------------

// Depth 10 m, period 20 min, channel an eighth of a wave length long,
// closed at its east end; level a cos(wt) at the west end. Linear theory:
//   eta(x, t) = a cos(k (L - x)) / cos(k L) cos(w t).
// Returns the amplitude over the exact one, and the phase (degrees), at four
// gauges over the second period. ratio > 1 grades the elements along the
// channel by that factor from the open end; levels: local time stepping.
struct TideGauge {
  double x, amplitude_ratio, phase;
};
std::vector<TideGauge> TideInClosedChannel(double ratio, bool levels) {
  const double H = 10.0, a = 0.01, T = 1200.0;
  const double c0 = std::sqrt(kG * H), w = 2 * std::numbers::pi / T, k = w / c0;
  const double L = c0 * T / 8.0;
  const int nx = 100;
  const double dx = L / nx, dt = 30.0;
  const int nsteps = static_cast<int>(2 * T / dt);
  auto exact = [&](double x) { return a * std::cos(k * (L - x)) / std::cos(k * L); };

  BoundCase b;
  TimeAxis time;
  WriteSeries(b.dir.file("tide.zrn0"), time, 10.0, static_cast<int>(2 * T / 10.0) + 2,
              [&](double t) { return a * std::cos(w * t); });
  auto grade = [&](Mesh& m) {
    if (ratio <= 1.0) return;
    const double g = std::log(ratio);
    for (int n = 1; n <= m.nodes.nnodes; ++n) m.nodes.x[n] = L * (std::exp(g * m.nodes.x[n] / L) - 1.0) / (ratio - 1.0);
  };
  b.Make(Channel(nx, 2, dx, dx, Flat(H), 2, 1), dt, nsteps,
         CodeSection(2, "type = 6\nformat = 1\nfile_name = \"tide.zrn0\"\nitem_number = 1\n"
                        "type_of_soft_start = 0\n"),
         grade);
  b.c.hd.solution.type_of_local_time_stepping = levels ? 1 : 0;
  b.Start([&](double x, double) { return exact(x); });

  // One period to settle, then the Fourier coefficients of the second.
  test::RunTo(b.c, T);
  const double gauges[] = {0.25 * L, 0.5 * L, 0.75 * L, L};
  std::vector<int> elements;
  for (double x : gauges) elements.push_back(test::NearestElement(b.c.mesh, x, dx));
  std::vector<double> ac(elements.size(), 0.0), as(elements.size(), 0.0);
  const int n = static_cast<int>(T / dt);
  for (int j = 1; j <= n; ++j) {
    test::RunTo(b.c, T + j * dt);
    const double t = T + j * dt;
    for (std::size_t g = 0; g < elements.size(); ++g) {
      ac[g] += 2.0 / n * b.c.hd.state.eta[elements[g]] * std::cos(w * t);
      as[g] += 2.0 / n * b.c.hd.state.eta[elements[g]] * std::sin(w * t);
    }
  }
  EXPECT_GE(b.c.run_status, 0);
  if (levels) {
    EXPECT_GE(b.c.hd.levels.top, 1);
  }
  std::vector<TideGauge> out;
  for (std::size_t g = 0; g < elements.size(); ++g) {
    const double x = b.c.mesh.elements.xc[elements[g]];
    out.push_back({x, std::hypot(ac[g], as[g]) / exact(x), std::atan2(as[g], ac[g]) * 180.0 / std::numbers::pi});
  }
  return out;
}

// On a uniform channel, and on one graded 8:1 from the open end with and
// without local time stepping: the theory holds, and with levels the
// amplitude errors stay within 10 % of the global step's (plus 0.1 % of the
// amplitude).
TEST(BoundFlow, TideInAClosedChannelFollowsLinearLongWaveTheory) {
  for (const TideGauge& g : TideInClosedChannel(1.0, false)) {
    EXPECT_NEAR(g.amplitude_ratio, 1.0, 0.03) << "gauge at x = " << g.x;
    EXPECT_NEAR(g.phase, 0.0, 2.0) << "gauge at x = " << g.x << " (degrees)";
  }
  const std::vector<TideGauge> global = TideInClosedChannel(8.0, false);
  const std::vector<TideGauge> local = TideInClosedChannel(8.0, true);
  for (std::size_t g = 0; g < local.size(); ++g) {
    std::printf("tide gauge at x = %.0f m: amplitude / exact %.4f with levels, %.4f global; phase %.2f and %.2f "
                "degrees\n",
                local[g].x, local[g].amplitude_ratio, global[g].amplitude_ratio, local[g].phase, global[g].phase);
    EXPECT_NEAR(local[g].amplitude_ratio, 1.0, 0.03) << "gauge at x = " << local[g].x;
    EXPECT_NEAR(local[g].phase, 0.0, 2.0) << "gauge at x = " << local[g].x;
    EXPECT_LE(std::abs(local[g].amplitude_ratio - 1.0), 1.1 * std::abs(global[g].amplitude_ratio - 1.0) + 1e-3);
  }
}

// ---- steady discharge into a sloping frictional channel -----------------------------------

TEST(BoundFlow, DischargeReachesTheManningNormalDepth) {
  // Slope 1e-3, Manning number 30, 2 m2/s: normal depth (q / (M sqrt(S)))^(3/5).
  const double S = 1e-3, M = 30.0, q = 2.0, dx = 10.0;
  const int nx = 200, ny = 2;
  const double W = ny * dx, Q = q * W, length = nx * dx;
  const double hn = std::pow(q / (M * std::sqrt(S)), 0.6);
  const double x_last = length - 0.5 * dx;
  for (int approach : {1, 2, 3}) {
    BoundCase b;
    b.Make(Channel(nx, ny, dx, dx, [&](double x, double) { return -S * x; }, 2, 3), 100.0, 60,
           CodeSection(2, "type = 7\napproach = " + std::to_string(approach) + "\nconstant_value = " +
                              std::to_string(Q) + "\ntype_of_soft_start = 0\n") +
               CodeSection(3, "type = 6\nconstant_value = " + std::to_string(hn - S * x_last) +
                                  "\ntype_of_soft_start = 0\n"));
    HdModule& hd = b.c.hd;
    test::SetBed(hd, kBedManning, kG / (M * M));
    b.Start([&](double x, double) { return hn - S * x; });
    test::RunTo(b.c, 6000.0);
    ASSERT_GE(b.c.run_status, 0);

    double h_sum = 0.0;
    int count = 0;
    for (int e = 1; e <= hd.state.nelements; ++e) {
      if (b.c.mesh.elements.xc[e] < 0.25 * length) h_sum += hd.state.h[e], ++count;
    }
    EXPECT_NEAR(h_sum / count / hn, 1.0, 0.01) << "approach " << approach;
    // The inflow faces carry the discharge exactly where it is written
    // directly (approaches 2 and 3), the channel carries it everywhere.
    const double inflow = -b.BoundaryDischarge(2);
    EXPECT_NEAR(inflow / Q, 1.0, approach == 1 ? 5e-3 : 1e-12) << "approach " << approach;
    EXPECT_NEAR(b.CrossSectionDischarge(0.5 * length) / Q, 1.0, 5e-3) << "approach " << approach;
    EXPECT_NEAR(b.BoundaryDischarge(3) / Q, 1.0, 5e-3) << "approach " << approach;
  }
}

// ---- periodic channel ------------------------------------------------------------------------

TEST(BoundFlow, UniformFlowInAPeriodicChannelStaysUniform) {
  for (CellLayout layout : {CellLayout::kQuadrilaterals, CellLayout::kRightTriangles}) {
    BoundCase b;
    b.Make(Channel(20, 4, 10.0, 10.0, Flat(5.0), 2, 3, 1, 1, layout), 20.0, 10,
           CodeSection(2, "type = 15\ncode_cyclic = 3\n") + CodeSection(3, "type = 15\n"));
    b.Start([](double, double) { return 0.0; }, [](double, double) { return 1.0; });
    test::RunTo(b.c, 200.0);
    const HdState& st = b.c.hd.state;
    double err = 0.0;
    for (int e = 1; e <= st.nelements; ++e) {
      err = std::max({err, std::abs(st.h[e] - 5.0), std::abs(st.u[e] - 1.0), std::abs(st.v[e])});
    }
    EXPECT_LT(err, 1e-10);
  }
}

TEST(BoundFlow, PeriodicChannelConservesMassAsAWaveCrossesTheSeam) {
  BoundCase b;
  b.Make(Channel(40, 2, 10.0, 10.0, Flat(5.0), 2, 3), 10.0, 30,
         CodeSection(2, "type = 15\n") + CodeSection(3, "type = 15\n"));
  // A crest running east: level and velocity of a simple wave on 0.5 m/s.
  auto eta0 = [](double x, double) { return 0.2 * std::exp(-std::pow((x - 300.0) / 30.0, 2)); };
  b.Start(eta0, [&](double x, double y) {
    return 0.5 + 2.0 * (std::sqrt(kG * (5.0 + eta0(x, y))) - std::sqrt(kG * 5.0));
  });
  const double v0 = test::Volume(b.c);
  test::RunTo(b.c, 20.0);  // at 7.5 m/s the crest crosses x = 400 m into the west end
  const HdState& st = b.c.hd.state;
  int crest = 1;
  for (int e = 2; e <= st.nelements; ++e)
    if (st.eta[e] > st.eta[crest]) crest = e;
  EXPECT_LT(b.c.mesh.elements.xc[crest], 120.0) << "the crest re-enters in the west";
  EXPECT_NEAR(test::Volume(b.c) / v0, 1.0, 1e-13);
}

// ---- velocity and flux boundaries -----------------------------------------------------------

TEST(BoundFlow, VelocityAndFluxBoundariesDeliverTheirDischarge) {
  const double H = 2.0, M = 25.0, dx = 20.0, W = 40.0;
  struct Row {
    std::string keys;
    int type;
  } rows[] = {{"type = 4\nconstant_values = [0.5, 0.0]\n", 4},
              {"type = 5\nconstant_values = [1.0, 0.0]\n", 5},
              {"type = 11\nconstant_values = [0.5, 0.0]\n", 11}};
  for (const Row& r : rows) {
    BoundCase b;
    b.Make(Channel(50, 2, dx, dx, Flat(H), 2, 3), 100.0, 40,
           CodeSection(2, r.keys) + CodeSection(3, "type = 6\nconstant_value = 0.0\n"));
    HdModule& hd = b.c.hd;
    test::SetBed(hd, kBedManning, kG / (M * M));
    b.Start([](double, double) { return 0.0; });
    test::RunTo(b.c, 4000.0);
    ASSERT_GE(b.c.run_status, 0);
    // Type 4: the data velocity times the depth inside the boundary; 5: the
    // data flux; 11: the data velocity over the still water depth.
    double prescribed = r.type == 5 ? 1.0 * W : r.type == 11 ? 0.5 * H * W : 0.0;
    for (int j = 1; r.type == 4 && j <= b.NFaces(2); ++j)
      prescribed += 0.5 * hd.state.h[b.Face(2, j).element] * b.c.mesh.faces.length[b.Face(2, j).face];
    EXPECT_NEAR(-b.BoundaryDischarge(2) / prescribed, 1.0, 0.01) << "type " << r.type;
    EXPECT_NEAR(b.CrossSectionDischarge(500.0) / prescribed, 1.0, 0.01) << "type " << r.type;
    EXPECT_EQ(b.Log().find("is dry at the start"), std::string::npos) << "type " << r.type;
  }
  // A velocity onto a dry bed moves nothing, and the log says so.
  BoundCase b;
  b.Make(Channel(50, 2, dx, dx, [](double x, double) { return x < 200.0 ? 1.0 : -1.0; }, 2, 3), 100.0, 10,
         CodeSection(2, "type = 4\nconstant_values = [0.5, 0.0]\n") + CodeSection(3, "type = 6\nconstant_value = 0.0\n"));
  b.Start([](double, double) { return 0.0; });
  EXPECT_NE(b.Log().find("Boundary code 2 (type 4, a velocity times the depth inside): every element inside it is dry"),
            std::string::npos) << b.Log();
}

}  // namespace
}  // namespace vhd

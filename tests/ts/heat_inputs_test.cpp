// Forcing inputs from data files: a map that varies in time and domain
// (format 3) and a time series (format 1), interpolated in time; a map value
// the file does not give falls back to the input's default. The flow's wind
// map (format 3) gives each element its own wind after the soft start and its
// own air pressure; where the map holds no wind the air is calm.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "heat_support.hpp"
#include "hydro/forcing.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"
#include "mesh_file.hpp"

namespace vhd::test {
namespace {

TEST(HeatInputs, MapsAndSeriesAreInterpolatedInTimeAndTakenPerElement) {
  const Mesh mesh = MakeMesh(3, 2, 100.0, 100.0, Flat(2.0), CellLayout::kMixed);
  const int ne = mesh.elements.nelements;
  HeatFixture f;
  const ZrnDateTime start = zrnDateTime(f.time.start);

  // Air temperature per element: 5 + e at the start, 5 + 2 e an hour later;
  // element 2 has no value.
  WriteMeshFile(f.dir.file("air.zrnu"), mesh, 1, 2, 3600.0, [](int, int step, int e) {
    return e == 2 ? kZrnDefaultDeleteValue : 5.0 + (step + 1) * e;
  });

  // Relative humidity: 40 percent at the start, 80 an hour later.
  ZrnFile series;
  ASSERT_EQ(zrnHeaderCreate(series, f.dir.file("humidity.zrn0"), kZrnFileData, "humidity"), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(series, start, 3600.0), 0);
  ASSERT_EQ(zrnSetItemInfo(series, 1, "Humidity", kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble), 0);
  ASSERT_EQ(zrnSetItemAxisEqD0(series, 1), 0);
  ASSERT_EQ(zrnFileCreate(series), 0);
  for (double v : {40.0, 80.0}) ASSERT_EQ(zrnWriteItemTimeStep(series, 0.0, &v, 1), 0);
  ASSERT_EQ(zrnFileClose(series), 0);

  f.SetupHeat(Hx("type = 1\nstorage = 1\ntype_of_sensible_heat = 2\ntype_of_short_wave_radiation = 0\n"
                 "type_of_long_wave_radiation = 0\n") +
                  HxData("AIR_TEMPERATURE", "format = 3\nfile_name = \"air.zrnu\"\n") +
                  HxData("RELATIVE_HUMIDITY", "format = 1\nfile_name = \"humidity.zrn0\"\n"),
              mesh);
  HdWindForcing& w = f.hd.forcing.wind;
  w.type = 1, w.format = 3, w.soft = 0.5, w.map_delete = -1e30;
  w.map_u.assign(ne, 0.0), w.map_v.assign(ne, -3.0), w.pressure.assign(ne, 0.0);
  for (int e = 1; e <= ne; ++e) w.map_u[e] = 2.0 * e, w.pressure[e] = 98000.0 + 500.0 * e;
  w.map_v[3] = w.map_delete;
  f.hd.state.nelements_owned = ne;
  for (int e = 1; e <= ne; ++e) f.hd.state.wetdry[e] = 1;
  Array1<double> T(ne, 12.0), source(ne, 0.0), density;
  for (double t : {0.0, 1800.0, 2700.0}) {
    CALCHEATEXCHANGE(f.hx, f.hd, mesh, t, 30.0, T, density, 1000.0, source, nullptr);
    // Each element as one point with the interpolated air temperature and
    // humidity, its wind and its pressure.
    const double s = t / 3600.0;
    HeatPointTS p;
    p.Tw = 12.0, p.R = 0.4 + 0.4 * s;
    for (int e = 1; e <= ne; ++e) {
      p.Ta = e == 2 ? 15.0 : 5.0 + (1.0 + s) * e;
      p.wind = e == 3 ? 0.0 : 0.5 * std::hypot(2.0 * e, 3.0);
      p.pa = 98000.0 + 500.0 * e;
      const HeatFluxesTS q = HeatFluxesAtTS(f.hx, SunTimeAtTS(f.time.start, t), p);
      const double latent = q.latent, sensible = q.sensible;
      EXPECT_NEAR(f.hx.q_latent[e], latent, 1e-9 * std::fabs(latent)) << "t " << t << " element " << e;
      EXPECT_NEAR(f.hx.q_sensible[e], sensible, 1e-9 * std::fabs(sensible) + 1e-12) << "t " << t << " element " << e;
    }
    EXPECT_NE(f.hx.q_sensible[1], f.hx.q_sensible[3]);
  }
  CloseHeatExchangeTS(f.hx);
}

}  // namespace
}  // namespace vhd::test

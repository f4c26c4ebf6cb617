// Forcing inputs from data files: a map that varies in time and domain
// (format 3) and a time series (format 1), interpolated in time; a map value
// the file does not give falls back to the input's default.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "heat_support.hpp"
#include "io/units.hpp"
#include "io/zrn.hpp"

namespace vhd::test {
namespace {

TEST(HeatInputs, MapAndSeriesAreInterpolatedInTime) {
  const Mesh mesh = MakeMesh(3, 2, 100.0, 100.0, Flat(2.0), CellLayout::kMixed);
  const int ne = mesh.elements.nelements;
  HeatFixture f;
  const ZrnDateTime start = zrnDateTime(f.time.start);

  // Air temperature per element: 5 + e at the start, 5 + 2 e an hour later;
  // element 2 has no value.
  ZrnMeshData m;
  m.node_id = mesh.nodes.id;
  m.x = mesh.nodes.x;
  m.y = mesh.nodes.y;
  m.z = mesh.nodes.z;
  m.node_code = mesh.nodes.code;
  m.element_id.assign(ne, 0);
  m.element_type.assign(ne, 0);
  for (int e = 1; e <= ne; ++e) {
    m.element_id[e] = mesh.elements.id[e];
    m.element_type[e] = mesh.elements.type[e];
  }
  // The element tables hold their capacity: the file takes what is used.
  m.node_start.assign(ne + 1, 0);
  for (int e = 1; e <= ne + 1; ++e) m.node_start[e] = mesh.elements.node_start[e];
  m.node_list.assign(m.node_start[ne + 1] - 1, 0);
  for (int j = 1; j < m.node_start[ne + 1]; ++j) m.node_list[j] = mesh.elements.node_list[j];
  ZrnFile map;
  ASSERT_EQ(zrnHeaderCreate(map, f.dir.file("air.zrnu"), kZrnFileMesh2D, "air temperature"), 0);
  ASSERT_EQ(zrnSetMesh(map, m), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(map, start, 3600.0), 0);
  ASSERT_EQ(zrnSetItemInfo(map, 1, "Air temperature", kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble), 0);
  ASSERT_EQ(zrnSetItemAxisEqD4(map, 1, kZrnLocationFace, ne), 0);
  ASSERT_EQ(zrnFileCreate(map), 0);
  Array1<double> data(ne);
  for (int step = 0; step < 2; ++step) {
    for (int e = 1; e <= ne; ++e) data[e] = 5.0 + (step + 1) * e;
    data[2] = map.delete_value;
    ASSERT_EQ(zrnWriteItemTimeStep(map, step * 3600.0, data.begin(), ne), 0);
  }
  ASSERT_EQ(zrnFileClose(map), 0);
  zrnHeaderDestroy(map);

  // Relative humidity: 40 percent at the start, 80 an hour later.
  ZrnFile series;
  ASSERT_EQ(zrnHeaderCreate(series, f.dir.file("humidity.zrn0"), kZrnFileData, "humidity"), 0);
  ASSERT_EQ(zrnSetEqCalendarAxis(series, start, 3600.0), 0);
  ASSERT_EQ(zrnSetItemInfo(series, 1, "Humidity", kUvqItemUndefined, kUvqUnitUndefined, kZrnDouble), 0);
  ASSERT_EQ(zrnSetItemAxisEqD0(series, 1), 0);
  ASSERT_EQ(zrnFileCreate(series), 0);
  for (double v : {40.0, 80.0}) ASSERT_EQ(zrnWriteItemTimeStep(series, 0.0, &v, 1), 0);
  ASSERT_EQ(zrnFileClose(series), 0);

  f.SetupHeat(Hx("type = 1\nstorage = 1\ntype_of_short_wave_radiation = 3\ntype_of_long_wave_radiation = 3\n") +
                  HxData("AIR_TEMPERATURE", "format = 3\nfile_name = \"air.zrnu\"\n") +
                  HxData("RELATIVE_HUMIDITY", "format = 1\nfile_name = \"humidity.zrn0\"\n"),
              mesh);
  f.hd.state.nelements_owned = ne;
  for (int e = 1; e <= ne; ++e) f.hd.state.wetdry[e] = 1;
  Array1<double> T(ne, 12.0), source(ne, 0.0), density;
  for (double t : {0.0, 1800.0, 2700.0}) {
    CALCHEATEXCHANGE(f.hx, f.hd, mesh, t, 30.0, T, density, 1000.0, source, nullptr);
    const double s = t / 3600.0, R = 0.4 + 0.4 * s;
    for (int e = 1; e <= ne; ++e) {
      const double Ta = e == 2 ? 15.0 : 5.0 + (1.0 + s) * e;
      const double latent = ref::Latent(0.5, 0.9, 2.0, 0.0, 12.0, Ta, R);
      const double sensible = ref::Sensible1(0.0011, 2.0, 0.0, 12.0, Ta);
      EXPECT_NEAR(f.hx.q_latent[e], latent, 1e-9 * std::fabs(latent)) << "t " << t << " element " << e;
      EXPECT_NEAR(f.hx.q_sensible[e], sensible, 1e-9 * std::fabs(sensible) + 1e-12) << "t " << t << " element " << e;
    }
  }
  CloseHeatExchangeTS(f.hx);
}

}  // namespace
}  // namespace vhd::test

// Equation of state against the published check values and against the
// formulas written out here term by term; the field forms against the scalar
// form; the DENSITY setup with its defaults, read conditions and messages.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/omp.hpp"
#include "io/setup.hpp"
#include "test_support.hpp"
#include "ts/density.hpp"

namespace vhd {
namespace {

// sum_i c[i] T^i.
double Poly(const std::vector<double>& c, double T) {
  double s = 0.0;
  for (std::size_t i = 0; i < c.size(); ++i) s += c[i] * std::pow(T, static_cast<double>(i));
  return s;
}

// The one-atmosphere density, term by term.
double RhoAtOneAtmosphere(double T, double S) {
  S = S < 0.0 ? 0.0 : S;
  const double rw = Poly({999.842594, 6.793952e-2, -9.095290e-3, 1.001685e-4, -1.120083e-6, 6.536332e-9}, T);
  const double a = Poly({0.824493, -4.0899e-3, 7.6438e-5, -8.2467e-7, 5.3875e-9}, T);
  const double b = Poly({-5.72466e-3, 1.0227e-4, -1.6546e-6}, T);
  // The pure-water constant is held in single precision by the program.
  return rw - (999.842594 - 999.8425903320313) + a * S + b * std::pow(S, 1.5) + 4.8314e-4 * S * S;
}

// Secant bulk modulus (bar) and the density at p bar.
double RhoAtPressure(double T, double S, double p) {
  S = S < 0.0 ? 0.0 : S;
  const double k0 = Poly({19652.21, 148.4206, -2.327105, 1.360477e-2, -5.155288e-5}, T) +
                    Poly({54.6746, -0.603459, 1.09987e-2, -6.1670e-5}, T) * S +
                    Poly({7.944e-2, 1.6483e-2, -5.3009e-4}, T) * std::pow(S, 1.5);
  const double a = Poly({3.239908, 1.43713e-3, 1.16092e-4, -5.77905e-7}, T) +
                   Poly({2.2838e-3, -1.0981e-5, -1.6078e-6}, T) * S + 1.91075e-4 * std::pow(S, 1.5);
  const double b = Poly({8.50935e-5, -6.12293e-6, 5.2787e-8}, T) + Poly({-9.9348e-7, 2.0816e-8, 9.1697e-10}, T) * S;
  const double k = k0 + a * p + b * p * p;
  return RhoAtOneAtmosphere(T, S) / (1.0 - p / k);
}

TEST(DensityEquationOfState, PublishedCheckValues) {
  struct Case {
    double S, T, p, rho;
  } cases[] = {
      {0.0, 5.0, 0.0, 999.96675},    {0.0, 5.0, 1000.0, 1044.12802},  {0.0, 25.0, 0.0, 997.04796},
      {0.0, 25.0, 1000.0, 1037.90204}, {35.0, 5.0, 0.0, 1027.67547},  {35.0, 5.0, 1000.0, 1069.48914},
      {35.0, 25.0, 0.0, 1023.34306},  {35.0, 25.0, 1000.0, 1062.53817},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(DensityTSP(c.T, c.S, c.p), c.rho, 1e-4) << "S " << c.S << " T " << c.T << " p " << c.p;
    if (c.p == 0.0) {
      EXPECT_NEAR(DensityTSP0(c.T, c.S), c.rho, 1e-4) << "S " << c.S << " T " << c.T;
    }
  }
  // Pressure compresses the water: about 4 % over 1000 bar, growing with p.
  EXPECT_LT(DensityTSP(10.0, 30.0, 10.0), DensityTSP(10.0, 30.0, 100.0));
  EXPECT_EQ(DensityTSP(10.0, 30.0, 0.0), DensityTSP0(10.0, 30.0));
}

// Over the range of natural waters, and a little beyond it in salinity.
TEST(DensityEquationOfState, MatchesTheFormulaOverTheRange) {
  for (double T = -2.0; T <= 40.0; T += 3.5) {
    for (double S = 0.0; S <= 42.0; S += 3.0) {
      EXPECT_NEAR(DensityTSP0(T, S), RhoAtOneAtmosphere(T, S), 1e-9) << "T " << T << " S " << S;
      for (double p : {50.0, 400.0, 1000.0}) {
        EXPECT_NEAR(DensityTSP(T, S, p), RhoAtPressure(T, S, p), 1e-9) << "T " << T << " S " << S << " p " << p;
      }
    }
  }
  // Salt makes water denser; near 4 degrees fresh water is densest.
  EXPECT_GT(DensityTSP0(10.0, 30.0), DensityTSP0(10.0, 20.0));
  EXPECT_GT(DensityTSP0(4.0, 0.0), DensityTSP0(0.0, 0.0));
  EXPECT_GT(DensityTSP0(4.0, 0.0), DensityTSP0(8.0, 0.0));
}

TEST(DensityEquationOfState, NegativeSalinityIsFreshWater) {
  for (double T : {-2.0, 4.0, 17.3, 40.0}) {
    for (double S : {-1e-12, -0.5, -35.0}) {
      EXPECT_EQ(DensityTSP0(T, S), DensityTSP0(T, 0.0)) << T << " " << S;
      EXPECT_EQ(DensityTSP(T, S, 300.0), DensityTSP(T, 0.0, 300.0)) << T << " " << S;
    }
  }
}

// Field forms on several threads: every element as the scalar form gives it.
TEST(DensityEquationOfState, FieldFormsEqualTheScalarForm) {
  const int n = 1001;
  std::vector<double> T(n), S(n), rho(n);
  for (int i = 0; i < n; ++i) {
    T[i] = -2.0 + 42.0 * i / (n - 1);
    S[i] = -3.0 + 45.0 * ((i * 37) % n) / (n - 1);  // some negative
  }
  const int threads = OmpMaxThreads();
  OmpSetThreads(2);
  EQSTATESTSA(n, T.data(), S.data(), rho.data());
  for (int i = 0; i < n; ++i) ASSERT_EQ(rho[i], DensityTSP0(T[i], S[i])) << i;
  EQSTATESTSB(n, T.data(), 31.5, rho.data());
  for (int i = 0; i < n; ++i) ASSERT_EQ(rho[i], DensityTSP0(T[i], 31.5)) << i;
  EQSTATESTSC(n, 12.5, S.data(), rho.data());
  for (int i = 0; i < n; ++i) ASSERT_EQ(rho[i], DensityTSP0(12.5, S[i])) << i;
  OmpSetThreads(threads);
}

// The record's field by its type, from Array1 temperature and salinity.
TEST(DensityEquationOfState, UpdateByType) {
  const int n = 5;
  Array1<double> T(n), S(n);
  for (int e = 1; e <= n; ++e) T[e] = 2.0 * e, S[e] = 7.0 * e - 10.0;
  for (int type : {0, 1, 2, 3}) {
    DensityTS d;
    d.type = type;
    d.temperature_reference = 11.0;
    d.salinity_reference = 29.0;
    d.rho0 = DensityTSP0(11.0, 29.0);
    d.field.assign(type > 0 ? n : 0, d.rho0);
    UpdateDensityTS(d, T, S, n);
    ASSERT_EQ(d.field.size(), type > 0 ? n : 0);
    for (int e = 1; e <= d.field.size(); ++e) {
      const double want = type == 1 ? DensityTSP0(T[e], S[e]) : type == 2 ? DensityTSP0(T[e], 29.0) : DensityTSP0(11.0, S[e]);
      EXPECT_EQ(d.field[e], want) << "type " << type << " element " << e;
    }
  }
  DensityTS d;
  d.type = 1;
  d.field.assign(3, 1000.0);
  EXPECT_FATAL(UpdateDensityTS(d, T, S, 4), "UpdateDensityTS: 4 elements asked for, the density field holds 3");
}

// ---- setup --------------------------------------------------------------------

// Opens a setup file whose TEMPERATURE_SALINITY_MODULE section holds `body`
// (no log: messages go to standard output), and runs the DENSITY setup.
class DensitySetup {
public:
  ~DensitySetup() { SktClose(); }
  void Run(const std::string& body, int nelements = 4) {
    test::WriteTextFile(path_, "[VantorHD]\n[VantorHD.TEMPERATURE_SALINITY_MODULE]\ntemperature_mode = 1\n" + body);
    SktOpenFile(path_, false);
    SktOpenTarget("VantorHD");
    SktOpenSection("TEMPERATURE_SALINITY_MODULE", kNoIndex, nullptr, false);
    SetupDensityTS(d, nelements);
    after_level = SktLevel();
  }
  DensityTS d;
  int after_level = -1;

private:
  test::TempDir dir_;
  std::string path_ = dir_.file("model.toml");
};

const std::string kDensity = "[VantorHD.TEMPERATURE_SALINITY_MODULE.DENSITY]\n";

TEST(DensitySetup, TypesAndReferences) {
  struct Case {
    std::string body;
    int type;
    double t_ref, s_ref;
  } cases[] = {
      // No section, or type 0: the fixed references, whatever is written.
      {"", 0, 10.0, 13.2},
      {kDensity, 0, 10.0, 13.2},
      {kDensity + "type = 0\ntemperature_reference = 20.0\nsalinity_reference = 0.0\n", 0, 10.0, 13.2},
      // Types 1 to 3 read the references, with their defaults.
      {kDensity + "type = 1\n", 1, 10.0, 32.0},
      {kDensity + "type = 2\ntemperature_reference = 4.0\n", 2, 4.0, 32.0},
      {kDensity + "type = 3\nsalinity_reference = -2.0\nformula = 1\ntype_of_buoyancy_calculation = 1\n", 3, 10.0,
       -2.0},
  };
  for (const Case& c : cases) {
    DensitySetup f;
    f.Run(c.body, 6);
    const DensityTS& d = f.d;
    EXPECT_EQ(d.type, c.type) << c.body;
    EXPECT_EQ(d.temperature_reference, c.t_ref) << c.body;
    EXPECT_EQ(d.salinity_reference, c.s_ref) << c.body;
    EXPECT_EQ(d.formula, 1);
    EXPECT_EQ(d.type_of_buoyancy_calculation, 1);
    // The reference density without pressure; negative salinity as fresh.
    EXPECT_NEAR(d.rho0, RhoAtOneAtmosphere(c.t_ref, c.s_ref), 1e-9) << c.body;
    EXPECT_EQ(d.field.size(), c.type > 0 ? 6 : 0) << c.body;
    for (double rho : d.field) EXPECT_EQ(rho, d.rho0);
    // The caller's section is current again.
    EXPECT_EQ(f.after_level, 1);
  }
  DensitySetup f;
  f.Run("");
  EXPECT_NEAR(f.d.rho0, RhoAtOneAtmosphere(10.0, 13.2), 1e-9);
  EXPECT_NEAR(f.d.rho0, 1010.0, 1.0);
}

TEST(DensitySetup, Messages) {
  const std::string where = " in VantorHD/TEMPERATURE_SALINITY_MODULE/DENSITY";
  struct Case {
    std::string keys, message;
  } cases[] = {
      {"type = 4\n", "Type not supported for density (type = 4" + where},
      {"type = -1\n", "Type not supported for density (type = -1" + where},
      {"type = 1\ntemperature_reference = 120.0\n",
       "SetupDensityTS: the temperature reference must be between -10 and 100 degrees Celsius "
       "(temperature_reference = 120"},
      {"type = 2\ntemperature_reference = -11.0\n", "(temperature_reference = -11"},
      {"type = 3\nsalinity_reference = 250.0\n", "SetupDensityTS: the salinity reference must not exceed 100 PSU"},
      {"type = 0\nformula = 2\n", "Type not supported for density formula (formula = 2" + where},
      {"type = 1\ntype_of_buoyancy_calculation = 0\n",
       "Type not supported for buoyancy calculation (type_of_buoyancy_calculation = 0" + where},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    EXPECT_FATAL(
        {
          DensitySetup f;
          f.Run(kDensity + c.keys);
        },
        c.message);
  }
}

}  // namespace
}  // namespace vhd

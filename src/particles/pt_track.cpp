// Track files of the PT module: the XML track file (streamed with libxml2's
// text writer, optionally gzip-compressed, with its XSL style sheet) and,
// for an output whose name ends in ".nc", a CF trajectory file (netCDF-4,
// indexed ragged array: one observation per particle and output step).

#include <libxml/xmlwriter.h>
#include <netcdf.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/units.hpp"
#include "io/zrn.hpp"
#include "log/log.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

namespace {

// Degrees per radian; ParticleValues multiplies geographic x and y by it, and the travel direction
// is converted with it as well.
constexpr double kRadToDeg = 57.29577951308232;
constexpr const char* kNamespace = "urn:vantorhd:particle-track:1.0";

// Written beside the track file when include_xsl is set. It reads DataAttributes, each
// ParticleClassDefinition and each TimeStep/ParticleClass/Particle, so it depends on the element
// and attribute names OpenXml and WriteXmlStep produce; renaming one there leaves the matching
// section of this page empty.
const char* kStyleSheet = R"XSL(<?xml version="1.0" encoding="utf-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="utf-8"/>
  <xsl:variable name="ParticleStyleSheetVersion" select="'v0.4a'"/>
  <xsl:template match="/qrvdata">
    <html>
      <head>
        <title>Particle tracks</title>
        <style>.hidden { display: none; } .head { cursor: pointer; font-weight: bold; }</style>
        <script type="text/javascript">
          function toggle(kind, id) {
            var e = document.getElementById(kind + id);
            if (e) e.className = e.className == 'hidden' ? '' : 'hidden';
          }
        </script>
      </head>
      <body>
        <h1>Particle tracks</h1>
        <p>Style sheet <xsl:value-of select="$ParticleStyleSheetVersion"/></p>
        <div class="head" onclick="toggle('node_', 'attributes')">Data attributes</div>
        <div id="node_attributes" class="hidden">
          <table>
            <xsl:for-each select="DataAttributes/*">
              <tr><td><xsl:value-of select="name()"/></td><td><xsl:value-of select="."/></td></tr>
            </xsl:for-each>
          </table>
        </div>
        <div class="head" onclick="toggle('node_', 'classes')">Classes</div>
        <div id="node_classes" class="hidden">
          <xsl:for-each select="ParticleClassDefinition">
            <p>Class <xsl:value-of select="ClassID"/>: <xsl:value-of select="Name"/></p>
            <table>
              <tr><th>code</th><th>Name</th><th>UVQType</th><th>UVQUnit</th></tr>
              <xsl:for-each select="var">
                <tr><td><xsl:value-of select="code"/></td><td><xsl:value-of select="Name"/></td>
                    <td><xsl:value-of select="UVQType"/></td><td><xsl:value-of select="UVQUnit"/></td></tr>
              </xsl:for-each>
            </table>
          </xsl:for-each>
        </div>
        <xsl:for-each select="TimeStep">
          <xsl:variable name="step" select="@nr"/>
          <div class="head" onclick="toggle('timestep_node_', '{$step}')">
            Time step <xsl:value-of select="$step"/>: <xsl:value-of select="DateTime"/>
          </div>
          <div id="timestep_node_{$step}" class="hidden">
            <xsl:for-each select="ParticleClass">
              <xsl:variable name="class" select="@id"/>
              <div class="head" onclick="toggle('timestep_class_node_', '{$step}_{$class}')">
                Class <xsl:value-of select="$class"/> (<xsl:value-of select="count(Particle)"/> particles)
              </div>
              <div id="timestep_class_node_{$step}_{$class}" class="hidden">
                <div class="head" onclick="toggle('timestep_class_particle_node_', '{$step}_{$class}')">Particles</div>
                <table id="timestep_class_particle_node_{$step}_{$class}" class="hidden">
                  <xsl:for-each select="Particle">
                    <tr><td><xsl:value-of select="@Nr"/></td><td><xsl:value-of select="Source/@ID"/></td>
                        <td><xsl:value-of select="."/></td></tr>
                  </xsl:for-each>
                </table>
              </div>
            </xsl:for-each>
          </div>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
)XSL";

// libxml2 takes xmlChar (unsigned char) strings, so literals and std::string data are cast here
// without copying.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Picks every particle_frequency-th id from first_particle to last_particle inclusive. For
// example, first 1, last 100 and frequency 3 select 1, 4, ..., 100, because 100 - 1 = 99 is a
// multiple of 3.
bool Selected(const PtOutput& o, int id) {
  return id >= o.first_particle && id <= o.last_particle && (id - o.first_particle) % o.particle_frequency == 0;
}

// Only suspended and sedimented particles are written; particles in any other state are left out
// of every step.
bool Active(const Particle& p) { return p.state == kParticleSuspended || p.state == kParticleSedimented; }

// A negative step is always due, which lets WriteOutputsPT write the current state (time t_state)
// outside the regular schedule. Otherwise the step must lie in [first_step, last_step] on the
// frequency grid.
bool Due(const PtOutput& o, int n) {
  return n < 0 || (n >= o.first_step && n <= o.last_step && (n - o.first_step) % o.frequency == 0);
}

// Values of one particle in the order of the class definition.
int ParticleValues(const PtModule& pt, const PtOutput& o, const Particle& p, double* v) {
  // Each value is appended only when its output flag is set, and in the same order as Variables
  // builds the names. The XML text and the netCDF columns line up with the class definition only
  // while both functions keep this order.
  int k = 0;
  // Positions are held in radians on a geographic mesh and written in degrees; z is never scaled.
  const double f = pt.geographic ? kRadToDeg : 1.0;
  v[k++] = p.x * f;
  v[k++] = p.y * f;
  v[k++] = p.z;
  if (o.mass) v[k++] = p.mass;
  if (o.vertical_speed) v[k++] = p.w;
  if (o.horizontal_speed) v[k++] = std::hypot(p.u, p.v);
  if (o.horizontal_direction) {
    // Direction towards which the particle moves, degrees clockwise from north.
    double d = std::atan2(p.u, p.v) * kRadToDeg;
    // atan2 gives -180..180, so negative angles are shifted into 0..360. For example, u = -1, v =
    // 0 gives -90, which is written as 270 (moving west).
    if (d < 0.0) d += 360.0;
    v[k++] = d;
  }
  if (o.age) v[k++] = p.age;
  return k;
}

}  // namespace

// Maps a Windows code page to an XML encoding name. 1250..1258 become windows-NNNN, and
// 28591..28599 become iso-8859-1..9 (28592 gives iso-8859-2). 437, 850 and 874 all give US-ASCII,
// and 65001 gives utf-8. Any other value logs a warning and falls back to utf-8.
std::string XmlEncodingPT(int code_page) {
  if (code_page >= 1250 && code_page <= 1258) return "windows-" + std::to_string(code_page);
  if (code_page >= 28591 && code_page <= 28599) return "iso-8859-" + std::to_string(code_page - 28590);
  if (code_page == 437 || code_page == 850 || code_page == 874) return "US-ASCII";
  if (code_page == 65001) return "utf-8";
  Warning("Warning, XML code '" + std::to_string(code_page) + "' page unkown");
  return "utf-8";
}

// Per-output writer state. Only xml is used by an XML output; ncid, the variable ids and the
// buffers are used by a netCDF output.
struct PtOutput::Writer {
  xmlTextWriterPtr xml = nullptr;
  // netCDF
  int ncid = -1;
  // Ids of the per-observation variables trajectory_index and time, both on the unlimited obs
  // dimension.
  int v_index = -1, v_time = -1;
  // One netCDF variable id per value column, in ParticleValues order. The mass value is expanded
  // to one amount_k variable per class, so this can be longer than the number of values per
  // particle.
  std::vector<int> v_values;
  // Number of observations written so far; each step appends at this offset along obs.
  std::size_t obs = 0;
  // Reused across steps so a step does not allocate; WriteNetcdfStep grows them only when the
  // particle pool is larger than before.
  std::vector<int> buf_index;
  std::vector<double> buf_time;
  std::vector<std::vector<double>> buf_values;
};

namespace {

// Ends the run with a single message naming the file; libxml2 reports no detail through the ok
// chains that call it.
void XmlFail(const PtOutput& o) { FatalError("WriteOutputsPT: writing the particle track file " + o.file_name + " failed"); }

// Any netCDF error is fatal; `what` names the operation and nc_strerror adds the library's reason.
void NcCheck(int status, const PtOutput& o, const char* what) {
  if (status != NC_NOERR)
    FatalError("WriteOutputsPT: " + std::string(what) + " of " + o.file_name + ": " + nc_strerror(status));
}

struct VarInfo {
  std::string code, name, type, unit;
};

// The name of the state variable of class c: its description, else what
// its item type makes it.
std::string StateVariableName(const PtClass& c) {
  // A class description takes precedence. Otherwise mass-type or undefined item types are called
  // Mass, and every other type is called Property.
  if (!c.description.empty()) return c.description;
  return c.uvq_type == kUvqIMass || c.uvq_type == kUvqItemUndefined ? "Mass" : "Property";
}

// The variables of class c in the order of its class definition.
std::vector<VarInfo> Variables(const PtModule& pt, const PtOutput& o, const PtClass& c) {
  std::vector<VarInfo> v;
  // Coordinate item type and unit follow the mesh: degrees for geographic meshes, metres for
  // projected ones.
  const char* xy_type = pt.geographic ? "uvqILatLong" : "uvqIGeographicalCoordinate";
  const char* xy_unit = pt.geographic ? "uvqUdegree" : "uvqUmeter";
  v.push_back({"x", "x coordinate", xy_type, xy_unit});
  v.push_back({"y", "y coordinate", xy_type, xy_unit});
  v.push_back({"z", "z coordinate", "uvqIWaterDepth", "uvqUmeter"});
  if (o.mass)
    v.push_back({"STATE_VARIABLE_1", StateVariableName(c), uvqGetItemTypeIdent(c.uvq_type), uvqGetUnitIdent(c.uvq_unit)});
  if (o.vertical_speed) v.push_back({"vspeed", "vertical speed", "uvqICurrentSpeed", "uvqUmeterPerSec"});
  if (o.horizontal_speed) v.push_back({"hspeed", "horizontal speed", "uvqICurrentSpeed", "uvqUmeterPerSec"});
  if (o.horizontal_direction) v.push_back({"hdir", "horizontal direction", "uvqIAngle", "uvqUdegree"});
  if (o.age) v.push_back({"age", "age", "uvqITimeScale", "uvqUsec"});
  return v;
}

std::string StepDateTime(const PtModule& pt, double t) {
  // Converts t seconds after the run start into the date-time text used in both formats.
  return zrnDateTimeText(zrnAddSeconds(zrnDateTime(pt.time.start), t));
}

void OpenXml(PtModule& pt, PtOutput& o) {
  // The second argument is libxml2's compression level: 9 writes a gzip-compressed file, 0 writes
  // plain text.
  o.writer->xml = xmlNewTextWriterFilename(o.file_name.c_str(), o.compressed ? 9 : 0);
  xmlTextWriterPtr w = o.writer->xml;
  if (!w) FatalError("OpenOutputsPT: cannot create the particle track file " + o.file_name);
  xmlTextWriterSetIndent(w, 1);
  // The writer always declares utf-8; code page 65001 maps to that name.
  const std::string encoding = XmlEncodingPT(65001);
  bool ok = xmlTextWriterStartDocument(w, "1.0", encoding.c_str(), nullptr) >= 0;
  if (o.include_xsl) {
    const std::string pi = "type=\"text/xsl\" href=\"" + o.xsl_name + "\"";
    // The processing instruction has to precede the root element, so it is written before qrvdata
    // is started.
    ok = ok && xmlTextWriterWritePI(w, X("xml-stylesheet"), X(pi.c_str())) >= 0;
    // The style sheet goes into the track file's directory, so the relative href in the processing
    // instruction resolves to it.
    const std::filesystem::path xsl = std::filesystem::path(o.file_name).parent_path() / o.xsl_name;
    std::ofstream out(xsl);
    out << kStyleSheet;
    if (!out) FatalError("OpenOutputsPT: cannot write the style sheet " + xsl.string());
  }
  // qrvdata is left open here. Each time step is added inside it, and CloseOutputsPT closes it
  // with xmlTextWriterEndDocument.
  ok = ok && xmlTextWriterStartElement(w, X("qrvdata")) >= 0;
  ok = ok && xmlTextWriterWriteAttribute(w, X("xmlns:QRVParticleTrack"), X(kNamespace)) >= 0;
  ok = ok && xmlTextWriterStartElement(w, X("DataAttributes")) >= 0;
  // %.17g prints enough digits for the double to read back unchanged.
  ok = ok && xmlTextWriterWriteFormatElement(w, X("TimeStepSeconds"), "%.17g", pt.dt) >= 0;
  ok = ok && xmlTextWriterWriteElement(w, X("Engine"), X("VantorPT.exe")) >= 0;
  ok = ok && xmlTextWriterWriteElement(w, X("StartTime"), X(StepDateTime(pt, 0.0).c_str())) >= 0;
  ok = ok && xmlTextWriterWriteElement(w, X("ExpectedEndTime"), X(StepDateTime(pt, pt.time.EndTime()).c_str())) >= 0;
  ok = ok && xmlTextWriterWriteElement(w, X("Projection"), X(pt.mesh->projection.c_str())) >= 0;
  ok = ok && xmlTextWriterEndElement(w) >= 0;
  // Class ids in the file are 1-based, matching Particle::cls and the ParticleClass ids in
  // WriteXmlStep.
  for (std::size_t k = 1; k <= pt.classes.size(); ++k) {
    const PtClass& c = pt.classes[k - 1];
    const std::vector<VarInfo> vars = Variables(pt, o, c);
    ok = ok && xmlTextWriterStartElement(w, X("ParticleClassDefinition")) >= 0;
    ok = ok && xmlTextWriterWriteFormatElement(w, X("ClassID"), "%d", static_cast<int>(k)) >= 0;
    ok = ok && xmlTextWriterWriteElement(w, X("Name"), X(c.name.c_str())) >= 0;
    ok = ok && xmlTextWriterWriteFormatElement(w, X("NrVariables"), "%d", static_cast<int>(vars.size())) >= 0;
    for (const VarInfo& v : vars) {
      ok = ok && xmlTextWriterStartElement(w, X("var")) >= 0;
      ok = ok && xmlTextWriterWriteElement(w, X("code"), X(v.code.c_str())) >= 0;
      ok = ok && xmlTextWriterWriteElement(w, X("Name"), X(v.name.c_str())) >= 0;
      ok = ok && xmlTextWriterWriteElement(w, X("UVQType"), X(v.type.c_str())) >= 0;
      ok = ok && xmlTextWriterWriteElement(w, X("UVQUnit"), X(v.unit.c_str())) >= 0;
      ok = ok && xmlTextWriterEndElement(w) >= 0;
    }
    ok = ok && xmlTextWriterEndElement(w) >= 0;
  }
  // Each ok && step is skipped after the first failure, so a failed write stops further output,
  // and this one check reports it.
  if (!ok) XmlFail(o);
}

void WriteXmlStep(const PtModule& pt, PtOutput& o, int n, double t) {
  xmlTextWriterPtr w = o.writer->xml;
  bool ok = xmlTextWriterStartElement(w, X("TimeStep")) >= 0;
  ok = ok && xmlTextWriterWriteFormatAttribute(w, X("nr"), "%d", n) >= 0;
  ok = ok && xmlTextWriterWriteElement(w, X("DateTime"), X(StepDateTime(pt, t).c_str())) >= 0;
  // Particles are visited in id order, so within a class they appear sorted by particle number.
  const ParticleView view = ParticlesInIdOrderPT(pt);
  double v[16];
  char text[512];
  // The particle list is scanned once per class and only that class's particles are kept, so each
  // ParticleClass element holds exactly its own particles in id order.
  for (std::size_t k = 1; k <= pt.classes.size() && ok; ++k) {
    ok = xmlTextWriterStartElement(w, X("ParticleClass")) >= 0;
    ok = ok && xmlTextWriterWriteFormatAttribute(w, X("id"), "%d", static_cast<int>(k)) >= 0;
    for (int i = 0; i < view.n && ok; ++i) {
      const Particle& p = view.first[i];
      if (p.cls != static_cast<int>(k) || !Active(p) || !Selected(o, p.id)) continue;
      char number[16];
      ok = xmlTextWriterStartElement(w, X("Particle")) >= 0;
      std::snprintf(number, sizeof number, "%d", p.id);
      ok = ok && xmlTextWriterWriteAttribute(w, X("Nr"), X(number)) >= 0;
      ok = ok && xmlTextWriterStartElement(w, X("Source")) >= 0;
      std::snprintf(number, sizeof number, "%d", p.source);
      ok = ok && xmlTextWriterWriteAttribute(w, X("ID"), X(number)) >= 0;
      ok = ok && xmlTextWriterEndElement(w) >= 0;
      const int nv = ParticleValues(pt, o, p, v);
      int len = 0;
      for (int j = 0; j < nv; ++j)
        len += std::snprintf(text + len, sizeof text - static_cast<std::size_t>(len), j ? " %.12g" : "%.12g", v[j]);
      // The values go out as one CDATA section, which the style sheet shows as the particle's
      // text.
      ok = ok && xmlTextWriterWriteCDATA(w, X(text)) >= 0;
      ok = ok && xmlTextWriterEndElement(w) >= 0;
    }
    ok = ok && xmlTextWriterEndElement(w) >= 0;
  }
  ok = ok && xmlTextWriterEndElement(w) >= 0;
  if (!ok) XmlFail(o);
}

void OpenNetcdf(PtModule& pt, PtOutput& o) {
  PtOutput::Writer& wr = *o.writer;
  NcCheck(nc_create(o.file_name.c_str(), NC_CLOBBER | NC_NETCDF4, &wr.ncid), o, "creating");
  const int nc = wr.ncid;
  // Only ids the run can reach are given trajectories. For example, first 1, last 100, frequency 3
  // and max_id 50 give last 50 and (50 - 1) / 3 + 1 = 17 trajectories, ids 1 to 49.
  const long long last = std::min<long long>(o.last_particle, pt.max_id);
  const long long ntraj = last >= o.first_particle ? (last - o.first_particle) / o.particle_frequency + 1 : 0;
  int d_traj = 0, d_obs = 0;
  // A fixed netCDF dimension is given at least length 1, even when no id is selected.
  NcCheck(nc_def_dim(nc, "trajectory", static_cast<std::size_t>(std::max<long long>(ntraj, 1)), &d_traj), o, "dimension trajectory");
  // Observations form an indexed ragged array: each step appends along this unlimited dimension,
  // and trajectory_index maps every observation to its row.
  NcCheck(nc_def_dim(nc, "obs", NC_UNLIMITED, &d_obs), o, "dimension obs");
  auto text = [&](int var, const char* name, const std::string& value) {
    NcCheck(nc_put_att_text(nc, var, name, value.size(), value.c_str()), o, name);
  };
  text(NC_GLOBAL, "Conventions", "CF-1.8");
  text(NC_GLOBAL, "featureType", "trajectory");
  text(NC_GLOBAL, "title", "Particle tracks");
  text(NC_GLOBAL, "source", "VantorHD particle tracking");
  text(NC_GLOBAL, "projection", pt.mesh->projection);
  int v_traj = 0;
  NcCheck(nc_def_var(nc, "trajectory", NC_INT, 1, &d_traj, &v_traj), o, "variable trajectory");
  text(v_traj, "cf_role", "trajectory_id");
  text(v_traj, "long_name", "particle number");
  NcCheck(nc_def_var(nc, "trajectory_index", NC_INT, 1, &d_obs, &wr.v_index), o, "variable trajectory_index");
  text(wr.v_index, "long_name", "trajectory of the observation");
  text(wr.v_index, "instance_dimension", "trajectory");
  NcCheck(nc_def_var(nc, "time", NC_DOUBLE, 1, &d_obs, &wr.v_time), o, "variable time");
  text(wr.v_time, "standard_name", "time");
  text(wr.v_time, "units", "seconds since " + StepDateTime(pt, 0.0));
  // The class's state variable is one variable per class (each with its
  // own name and unit), missing (NaN) where the observation is of another
  // class; the other values are one variable each.
  const std::size_t nc_classes = pt.classes.size();
  // Names and order come from the first class's definition; only the state variable differs
  // between classes, and it is expanded below.
  for (const VarInfo& v : Variables(pt, o, pt.classes[0])) {
    std::string name = v.code;
    if (pt.geographic && name == "x") name = "lon";
    if (pt.geographic && name == "y") name = "lat";
    if (name == "STATE_VARIABLE_1") {
      for (std::size_t k = 1; k <= nc_classes; ++k) {
        const PtClass& c = pt.classes[k - 1];
        const std::string var = "amount_" + std::to_string(k);
        int id = 0;
        NcCheck(nc_def_var(nc, var.c_str(), NC_DOUBLE, 1, &d_obs, &id), o, "variable");
        // NaN fills the amount_k entries of observations that belong to other classes.
        const double fill = std::nan("");
        NcCheck(nc_put_att_double(nc, id, "_FillValue", NC_DOUBLE, 1, &fill), o, "_FillValue");
        const std::string class_name = c.name.empty() ? "class " + std::to_string(k) : c.name;
        text(id, "long_name", StateVariableName(c) + " (" + class_name + ")");
        // The units attribute is written only when the class unit has a UDUNITS form; otherwise
        // only the uvq identifiers below describe it.
        const std::string units = uvqGetUnitUdunits(c.uvq_unit);
        if (!units.empty()) text(id, "units", units);
        text(id, "uvq_item_type", uvqGetItemTypeIdent(c.uvq_type));
        text(id, "uvq_unit", uvqGetUnitIdent(c.uvq_unit));
        text(id, "coordinates", pt.geographic ? "time lat lon z" : "time y x z");
        wr.v_values.push_back(id);
      }
      continue;
    }
    int id = 0;
    NcCheck(nc_def_var(nc, name.c_str(), NC_DOUBLE, 1, &d_obs, &id), o, "variable");
    text(id, "long_name", v.name);
    if (name == "lon") text(id, "standard_name", "longitude"), text(id, "units", "degrees_east");
    else if (name == "lat") text(id, "standard_name", "latitude"), text(id, "units", "degrees_north");
    else if (name == "x") text(id, "standard_name", "projection_x_coordinate"), text(id, "units", "m");
    else if (name == "y") text(id, "standard_name", "projection_y_coordinate"), text(id, "units", "m");
    else if (name == "z") text(id, "units", "m"), text(id, "positive", "up"), text(id, "long_name", "level above datum");
    else if (name == "hdir") text(id, "units", "degree");
    else if (name == "age") text(id, "units", "s");
    else text(id, "units", "m s-1");
    text(id, "coordinates", pt.geographic ? "time lat lon z" : "time y x z");
    wr.v_values.push_back(id);
  }
  NcCheck(nc_enddef(nc), o, "definitions");
  // The trajectories: every id the run can give that the output selects,
  // written in pieces.
  std::vector<int> ids;
  // Row of the trajectory variable where the next piece starts; after the loop it equals the
  // number of selected ids.
  std::size_t start = 0;
  for (long long i = o.first_particle; i <= std::min<long long>(o.last_particle, pt.max_id);
       i += o.particle_frequency) {
    ids.push_back(static_cast<int>(i));
    // A piece is flushed at 65536 ids, or when the next id would pass the last reachable one, so
    // the final partial piece is written too.
    if (ids.size() == 65536 || i + o.particle_frequency > std::min<long long>(o.last_particle, pt.max_id)) {
      const std::size_t count = ids.size();
      NcCheck(nc_put_vara_int(nc, v_traj, &start, &count, ids.data()), o, "writing trajectory");
      start += count;
      ids.clear();
    }
  }
  // One buffer per value column; their length is set on the first WriteNetcdfStep.
  wr.buf_values.resize(wr.v_values.size());
}

void WriteNetcdfStep(const PtModule& pt, PtOutput& o, double t) {
  PtOutput::Writer& wr = *o.writer;
  const ParticleView view = ParticlesInIdOrderPT(pt);
  // The buffers grow with the pool.
  if (wr.buf_index.size() < static_cast<std::size_t>(view.n)) {
    // Sized to the larger of the pool capacity and the current count, so later steps rarely need
    // to resize.
    const std::size_t cap = std::max<std::size_t>(static_cast<std::size_t>(pt.capacity), static_cast<std::size_t>(view.n));
    wr.buf_index.resize(cap);
    wr.buf_time.resize(cap);
    for (std::vector<double>& b : wr.buf_values) b.resize(cap);
  }
  const std::size_t nc_classes = pt.classes.size();
  // With mass on, the mass is the fourth value, after x, y and z; with mass off, no value is
  // expanded.
  const int mass_slot = o.mass ? 3 : -1;
  double v[16];
  std::size_t m = 0;
  for (int i = 0; i < view.n; ++i) {
    const Particle& p = view.first[i];
    if (!Active(p) || !Selected(o, p.id)) continue;
    const int nv = ParticleValues(pt, o, p, v);
    // Row of the particle's trajectory. For example, first 1, frequency 3 and id 7 give row 2, the
    // row that holds id 7 in OpenNetcdf.
    wr.buf_index[m] = (p.id - o.first_particle) / o.particle_frequency;
    wr.buf_time[m] = t;
    std::size_t var = 0;
    for (int j = 0; j < nv; ++j) {
      if (j != mass_slot) {
        wr.buf_values[var++][m] = v[j];
        continue;
      }
      // The mass fills one column per class: its value in the column of the particle's own class
      // and NaN in the others. For example, with 2 classes, a class-2 particle writes NaN into
      // amount_1 and its mass into amount_2.
      for (std::size_t k = 1; k <= nc_classes; ++k)
        wr.buf_values[var++][m] = k == static_cast<std::size_t>(p.cls) ? v[j] : std::nan("");
    }
    ++m;
  }
  // When nothing is selected, nothing is appended and obs stays unchanged.
  if (m == 0) return;
  const std::size_t start = wr.obs, count = m;
  // The index, time and value variables are written at the same offset so the observations stay
  // aligned across variables.
  NcCheck(nc_put_vara_int(wr.ncid, wr.v_index, &start, &count, wr.buf_index.data()), o, "writing");
  NcCheck(nc_put_vara_double(wr.ncid, wr.v_time, &start, &count, wr.buf_time.data()), o, "writing");
  for (std::size_t j = 0; j < wr.v_values.size(); ++j)
    NcCheck(nc_put_vara_double(wr.ncid, wr.v_values[j], &start, &count, wr.buf_values[j].data()), o, "writing");
  wr.obs += m;
}

}  // namespace

void OpenOutputsPT(PtModule& pt) {
  // On several processes process 0 writes every track file.
  if (pt.par.active && !pt.par.sub->Root()) return;
  for (PtOutput& o : pt.outputs) {
    o.writer = std::make_shared<PtOutput::Writer>();
    if (o.netcdf) OpenNetcdf(pt, o);
    else OpenXml(pt, o);
  }
}

void WriteOutputsPT(PtModule& pt, int n) {
  if (pt.par.active) {
    // The writers live on process 0 only; the settings, and so the steps an
    // output is due, are the same on every process.
    bool due = false;
    // The due flag is computed the same way on every process, so either all processes call
    // GatherParticlesPT or none of them does.
    for (const PtOutput& o : pt.outputs) due = due || (o.include && Due(o, n));
    if (!due) return;
    GatherParticlesPT(pt);
  }
  for (PtOutput& o : pt.outputs) {
    if (!o.writer || !Due(o, n)) continue;
    // A regular step n gives time n * dt; a negative n writes the current state at t_state.
    const double t = n >= 0 ? n * pt.dt : pt.t_state;
    if (o.netcdf) WriteNetcdfStep(pt, o, t);
    else WriteXmlStep(pt, o, n, t);
  }
}

void CloseOutputsPT(PtModule& pt) {
  for (PtOutput& o : pt.outputs) {
    if (!o.writer) continue;
    PtOutput::Writer& wr = *o.writer;
    if (wr.xml) {
      // Ending the document closes every element still open, including qrvdata.
      const bool ok = xmlTextWriterEndDocument(wr.xml) >= 0;
      // The writer is freed and cleared before a failure is reported, so the file handle is
      // released either way.
      xmlFreeTextWriter(wr.xml);
      wr.xml = nullptr;
      if (!ok) XmlFail(o);
    }
    if (wr.ncid >= 0) {
      NcCheck(nc_close(wr.ncid), o, "closing");
      wr.ncid = -1;
    }
    // With the writer reset, a second call does nothing for this output.
    o.writer.reset();
  }
}

}  // namespace vhd

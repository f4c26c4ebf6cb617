// Replay of a track file written by this engine (a file source of format 4):
// the file is streamed with libxml2's reader (gzip-compressed files too), so
// that only the particles to release are kept, each once: at its first record
// at or after the start of the run. A record of TimeStep nr holds the positions
// at the end of that step, so its particles are released at the start of the
// step after it, at the recorded x, y, z and with the recorded amount
// (STATE_VARIABLE_1; 1 when the file does not hold it).

#include <libxml/xmlreader.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "io/setup.hpp"
#include "io/zrn.hpp"
#include "log/log.hpp"
#include "particles/pt_module.hpp"

namespace vhd {

namespace {

// The columns of a class definition of the file.
struct ClassColumns {
  // Fields of one ParticleClassDefinition. nvars is the number of its code entries, and each
  // particle's value list must hold exactly that many numbers. A column of -1 means the code is
  // absent. x, y and z must all be found when the definition closes. mass may stay -1, in which
  // case every particle of the class gets amount 1.
  int nvars = 0;
  int x = -1, y = -1, z = -1, mass = -1;
};

// Error context shared by the read loop and the libxml2 error callback: the file name for
// messages, plus the first non-warning parser message and its line, which are reported after
// reading stops.
struct Reader {
  std::string file;
  std::string first_error;
  int line = 0;
  // Never returns. The message ends with the open setup section path and the file name, e.g. "(…,
  // filename = a.xml: no such file)".
  [[noreturn]] void Fail(std::string_view text, const std::string& detail) const {
    FatalError(std::string(text) + " (" + SktSectionPath() + ", filename = " + file + ": " + detail + ")");
  }
};

// Installed as the reader's error handler with the Reader as arg. It only records: the loop goes
// on until xmlTextReaderRead stops, and the error is reported after the loop. Only the first error
// or fatal message is kept, so later follow-on messages do not replace the original cause.
// Warnings of either kind are ignored.
void OnError(void* arg, const char* msg, xmlParserSeverities severity, xmlTextReaderLocatorPtr locator) {
  Reader& r = *static_cast<Reader*>(arg);
  if (!r.first_error.empty() || severity == XML_PARSER_SEVERITY_WARNING ||
      severity == XML_PARSER_SEVERITY_VALIDITY_WARNING)
    return;
  r.first_error = msg ? msg : "unknown error";
  // libxml2 messages end in a newline; trailing newlines and spaces are removed so that the
  // message fits inside the one-line fatal error.
  while (!r.first_error.empty() && (r.first_error.back() == '\n' || r.first_error.back() == ' '))
    r.first_error.pop_back();
  r.line = xmlTextReaderLocatorLineNumber(locator);
}

// Formats seconds with up to ten significant digits for error messages, e.g. 3600 gives "3600 s"
// and 0.1 gives "0.1 s".
std::string Seconds(double s) {
  char t[32];
  std::snprintf(t, sizeof t, "%.10g s", s);
  return t;
}

// Text content of the current element, e.g. the body of StartTime. The buffer from libxml2 is
// copied, then freed. A null result gives an empty string.
std::string Text(xmlTextReaderPtr x) {
  xmlChar* s = xmlTextReaderReadString(x);
  std::string t = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  return t;
}

// True only if the attribute exists and its whole text is a base-10 integer: "12" passes, but
// "12a" or "" fails. value is assigned before the check, so on "12a" it already holds 12 although
// false is returned.
bool Attribute(xmlTextReaderPtr x, const char* name, long long& value) {
  xmlChar* s = xmlTextReaderGetAttribute(x, reinterpret_cast<const xmlChar*>(name));
  if (!s) return false;
  char* end = nullptr;
  value = std::strtoll(reinterpret_cast<const char*>(s), &end, 10);
  const bool ok = end != reinterpret_cast<char*>(s) && *end == '\0';
  xmlFree(s);
  return ok;
}

}  // namespace

// Single forward pass over the XML nodes, driven by the state variables below. Header elements
// (TimeStepSeconds, StartTime, Projection) and class definitions fill state that later TimeStep,
// ParticleClass and Particle elements rely on. Kept particles are appended to out in file order,
// which is release order because TimeStep numbers must increase. Returns the file's projection
// name.
std::string ReadTrackFilePT(const PtModule& pt, const std::string& file, std::vector<PtSource::FileParticle>& out) {
  Reader r;
  r.file = file;
  // Checked separately so that a missing file gets its own message, apart from a file the XML
  // reader cannot open.
  if (!std::ifstream(file)) r.Fail("The track file of a file source cannot be opened", "no such file");
  // The reader is freed by xmlFreeTextReader when holder leaves scope. XML_PARSE_NONET forbids
  // network access while parsing.
  std::unique_ptr<xmlTextReader, void (*)(xmlTextReaderPtr)> holder(
      xmlReaderForFile(file.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT),
      xmlFreeTextReader);
  xmlTextReaderPtr x = holder.get();
  if (!x) r.Fail("The track file of a file source cannot be opened", "not readable");
  // Routes parser messages into r instead of libxml2's default output.
  xmlTextReaderSetErrorHandler(x, OnError, &r);

  const ZrnDateTime run_start = zrnDateTime(pt.time.start);
  double step_seconds = 0.0;
  bool have_start = false;
  double start_offset = 0.0;  // seconds from the run's start to the file's
  std::string projection;
  // Definitions by ClassID. std::map keeps element addresses stable on later inserts, so def and
  // columns can point into it.
  std::map<long long, ClassColumns> classes;
  ClassColumns* def = nullptr;  // the class definition being read
  long long def_id = 0;
  // Codes of the definition being read, in order; a code's position is its column in each
  // particle's values.
  std::vector<std::string> codes;
  // last_nr starts at -1, so the first TimeStep may have nr 0.
  long long step_nr = -1, last_nr = -1;
  long long release_step = 0;   // of the records of the current TimeStep; 0: before the run
  // Id of the current ParticleClass and Nr of the current Particle.
  long long cls = 0, nr = 0;
  // Null while records are skipped (a TimeStep before the run, or before any ParticleClass);
  // particle values are then neither parsed nor checked.
  const ClassColumns* columns = nullptr;
  // done stops the loop at the first TimeStep past the run's last step, so the rest of the file is
  // never read.
  bool in_particle = false, have_values = false, done = false;
  // Nrs of particles already kept: each particle is released once, at its first record inside the
  // run.
  std::unordered_set<long long> seen;
  std::vector<double> values;

  // Result of xmlTextReaderRead: 1 means a node was read, 0 means end of document, and a negative
  // value means an error.
  int status = 0;
  while (!done && (status = xmlTextReaderRead(x)) == 1) {
    const int type = xmlTextReaderNodeType(x);
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(x));
    const std::string_view n = name ? name : "";
    // End elements only close a class definition or a particle; nothing else needs handling at a
    // closing tag.
    if (type == XML_READER_TYPE_END_ELEMENT) {
      if (n == "ParticleClassDefinition" && def) {
        // Columns are matched by exact code text. If a code repeats, its last position wins.
        def->nvars = static_cast<int>(codes.size());
        for (int k = 0; k < def->nvars; ++k) {
          const std::string& c = codes[static_cast<std::size_t>(k)];
          if (c == "x") def->x = k;
          if (c == "y") def->y = k;
          if (c == "z") def->z = k;
          if (c == "STATE_VARIABLE_1") def->mass = k;
        }
        if (def->x < 0 || def->y < 0 || def->z < 0)
          r.Fail("A class definition of the track file lacks the x, y or z coordinate",
                 "ClassID " + std::to_string(def_id));
        def = nullptr;
      } else if (n == "Particle" && in_particle) {
        // A non-empty Particle element of an active class that had no value text. Particles of
        // skipped classes may be empty.
        if (!have_values && columns)
          r.Fail("A particle of the track file has no values",
                 "TimeStep nr = " + std::to_string(step_nr) + ", Particle Nr = " + std::to_string(nr));
        in_particle = false;
      }
      continue;
    }
    // Values arrive as CDATA or as text inside a Particle. CDATA outside a particle also reaches
    // this branch and is dropped on the next line.
    if (type == XML_READER_TYPE_CDATA || (type == XML_READER_TYPE_TEXT && in_particle)) {
      if (!in_particle || !columns) continue;
      const char* s = reinterpret_cast<const char*>(xmlTextReaderConstValue(x));
      if (!s) continue;
      // Whitespace-only text nodes, such as indentation between tags, carry no values.
      if (type == XML_READER_TYPE_TEXT && std::string_view(s).find_first_not_of(" \t\r\n") == std::string_view::npos)
        continue;
      values.clear();
      // Parses numbers until strtod consumes nothing; s then points at the first unparsed
      // character. E.g. "1.5 2 3\n" gives three values, with s at "\n".
      for (char* end = nullptr;; s = end) {
        const double v = std::strtod(s, &end);
        if (end == s) break;
        values.push_back(v);
      }
      while ((*s == ' ' || *s == '\n' || *s == '\t' || *s == '\r')) ++s;
      const std::string where = "TimeStep nr = " + std::to_string(step_nr) + ", Particle Nr = " + std::to_string(nr);
      // E.g. a definition with codes x, y, z, STATE_VARIABLE_1 has nvars 4, so "10 20 -1" (three
      // numbers) fails here.
      if (*s || static_cast<int>(values.size()) != columns->nvars)
        r.Fail("The values of a particle of the track file do not match its class definition",
               where + ": " + std::to_string(values.size()) + " numbers, " + std::to_string(columns->nvars) +
                   " variables");
      // Set before the duplicate check, so a repeated particle's record still counts as having
      // values at its end element.
      have_values = true;
      // A particle already kept at an earlier step: its record is validated but not released
      // again.
      if (!seen.insert(nr).second) continue;
      PtSource::FileParticle p;
      // release_step is at least 1 here, because columns is only non-null after a ParticleClass of
      // a TimeStep with release_step != 0.
      p.step = static_cast<int>(release_step);
      p.cls = static_cast<int>(cls);
      p.x = values[static_cast<std::size_t>(columns->x)];
      p.y = values[static_cast<std::size_t>(columns->y)];
      p.z = values[static_cast<std::size_t>(columns->z)];
      p.mass = columns->mass >= 0 ? values[static_cast<std::size_t>(columns->mass)] : 1.0;
      // strtod accepts "nan" and "inf", so non-finite values are rejected explicitly.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.mass))
        r.Fail("A particle of the track file has a value that is not a number", where);
      out.push_back(p);
      continue;
    }
    if (type != XML_READER_TYPE_ELEMENT) continue;
    if (n == "TimeStepSeconds") {
      const std::string t = Text(x);
      // Unparsable text gives 0, which the first TimeStep rejects.
      step_seconds = std::strtod(t.c_str(), nullptr);
    } else if (n == "StartTime") {
      ZrnDateTime t;
      if (!zrnParseDateTime(Text(x), t)) r.Fail("Wrong time step in file source!", "StartTime is not a date");
      start_offset = zrnSecondsBetween(run_start, t);
      have_start = true;
    } else if (n == "Projection") {
      projection = Text(x);
    } else if (n == "ParticleClassDefinition") {
      def = nullptr;
      def_id = 0;
      codes.clear();
    } else if (n == "ClassID") {
      // Unparsable text gives 0, which is rejected, as is a ClassID seen before.
      def_id = std::strtoll(Text(x).c_str(), nullptr, 10);
      if (def_id < 1 || classes.count(def_id))
        r.Fail("A class of the track file has no valid ClassID", "ClassID " + std::to_string(def_id));
      // operator[] inserts a default ClassColumns, which the end of the definition fills.
      def = &classes[def_id];
    } else if (n == "code" && def) {
      codes.push_back(Text(x));
    } else if (n == "TimeStep") {
      // nr must be present, non-negative and strictly greater than the previous TimeStep's nr.
      if (!Attribute(x, "nr", step_nr) || step_nr < 0 || step_nr <= last_nr)
        r.Fail("Wrong time step in file source!",
               "TimeStep nr after " + std::to_string(last_nr) + " is missing, negative or not increasing");
      last_nr = step_nr;
      // Both header values must come before the first TimeStep, because the record time below
      // needs them.
      if (!have_start || !(step_seconds > 0.0))
        r.Fail("Wrong time step in file source!", "no TimeStepSeconds and StartTime before the first TimeStep");
      // The record's time on this run's axis must be one of its steps.
      const double q = (start_offset + static_cast<double>(step_nr) * step_seconds) / pt.dt;
      const double k = std::round(q);
      if (std::abs(q - k) > 1.0e-6 * std::max(1.0, std::abs(q)))
        r.Fail("Wrong time step in file source!",
               "TimeStep nr = " + std::to_string(step_nr) + " is " + Seconds(q * pt.dt) +
                   " after the start of the run, not a multiple of its time step " + Seconds(pt.dt));
      // (k beyond the run is not cast: a huge nr would overflow the integer.)
      release_step = k < pt.time.first_step ? 0
                     : k >= pt.time.last_step ? static_cast<long long>(pt.time.last_step) + 1
                                              : static_cast<long long>(k) + 1;
      // Steps increase: nothing after the end of the run is released.
      done = release_step > pt.time.last_step;
    } else if (n == "ParticleClass") {
      // Reset for every class, so that a skipped class leaves no stale columns behind.
      columns = nullptr;
      if (!Attribute(x, "id", cls)) r.Fail("A ParticleClass of the track file has no id", "TimeStep nr = " + std::to_string(step_nr));
      // Before the run, classes are not looked up and particles are not added to seen, so a later
      // record inside the run can still release them.
      if (release_step == 0) continue;
      const auto it = classes.find(cls);
      if (it == classes.end())
        r.Fail("A ParticleClass of the track file has no class definition", "id = " + std::to_string(cls));
      // ClassIDs are at least 1, so this bounds cls to the run's classes 1..number_of_classes.
      if (cls > static_cast<long long>(pt.classes.size()))
        r.Fail("The track file holds a class the run does not define",
               "ParticleClass id = " + std::to_string(cls) + ", number_of_classes = " + std::to_string(pt.classes.size()));
      columns = &it->second;
    } else if (n == "Particle") {
      // Nr is the particle's identity across TimeSteps (the key of seen), so it must be a positive
      // integer.
      if (!Attribute(x, "Nr", nr) || nr < 1)
        r.Fail("A Particle of the track file has no valid Nr", "TimeStep nr = " + std::to_string(step_nr));
      // The reader gives no end element for a self-closing element, so an empty Particle of an
      // active class must be caught here rather than at the end-element check above.
      if (xmlTextReaderIsEmptyElement(x) == 1 && columns)
        r.Fail("A particle of the track file has no values",
               "TimeStep nr = " + std::to_string(step_nr) + ", Particle Nr = " + std::to_string(nr));
      in_particle = true;
      have_values = false;
    }
  }
  // Reached at the end of the document, at a parse error, or early through done. An error recorded
  // by OnError is fatal even when status is not negative.
  if (status < 0 || !r.first_error.empty())
    r.Fail("The track file of a file source cannot be read",
           (r.first_error.empty() ? std::string("read error") : r.first_error) + " at line " + std::to_string(r.line));
  // Particle positions cannot be converted without the file's projection.
  if (projection.empty()) r.Fail("The track file of a file source has no Projection", "DataAttributes");
  return projection;
}

}  // namespace vhd

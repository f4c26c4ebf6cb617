/*
 * Maps each of the six module slots to its names, its mode and the class that implements it, and
 * sets up the active modules in setup order. Every lookup table is indexed by the enum value, so
 * the tables must keep the enum's order HD, TR, ST, MT, VT, PT. SetupModules gives each module a
 * context that points at the set being filled, so a module can see the ones set up before it. The
 * sections of inactive modules are skipped with the setup reader.
 */
#include <cctype>
#include <string>

#include "control/hd_driver_module.hpp"
#include "control/module.hpp"
#include "control/pt_driver_module.hpp"
#include "control/st_driver_module.hpp"
#include "control/tr_driver_module.hpp"
#include "io/setup.hpp"
#include "log/log.hpp"

namespace vhd {

std::string_view ModuleKindName(ModuleKind kind) {
  // Same order as ModuleKind; kModuleKinds fixes the size.
  static constexpr std::string_view kNames[kModuleKinds] = {"HD", "TR", "ST", "MT", "VT", "PT"};
  return kNames[static_cast<int>(kind)];
}

std::string_view ModuleModeKeyword(ModuleKind kind) {
  static constexpr std::string_view kKeys[kModuleKinds] = {
      "mode_of_hydrodynamic_module",   "mode_of_transport_module",
      "mode_of_sand_transport_module", "mode_of_mud_transport_module",
      "mode_of_vitrax_module",         "mode_of_particle_tracking_module"};
  return kKeys[static_cast<int>(kind)];
}

namespace {

std::string_view ModuleTitle(ModuleKind kind) {
  static constexpr std::string_view kTitles[kModuleKinds] = {"hydrodynamic",   "transport",
                                                             "sand transport", "mud transport",
                                                             "ecological",     "particle tracking"};
  return kTitles[static_cast<int>(kind)];
}

}  // namespace

int ModuleMode(const ModuleSelection& s, ModuleKind kind) {
  switch (kind) {
    case ModuleKind::HD:
      return s.hd;
    case ModuleKind::TR:
      return s.tr;
    case ModuleKind::ST:
      return s.st;
    case ModuleKind::MT:
      return s.mt;
    case ModuleKind::VT:
      return s.vt;
    case ModuleKind::PT:
      return s.pt;
  }
  // Reached only for a value outside the enum; it counts as "off".
  return 0;
}

// MT and VT have no class here and get nullptr, which SetupModules turns into a fatal error when
// they are selected. Only particle tracking receives the mode.
std::unique_ptr<Module> CreateModule(ModuleKind kind, int mode) {
  switch (kind) {
    case ModuleKind::HD:
      return std::make_unique<HdDriverModule>();
    case ModuleKind::ST:
      return std::make_unique<StDriverModule>();
    case ModuleKind::PT:
      return std::make_unique<PtDriverModule>(mode);
    case ModuleKind::TR:
      return std::make_unique<TrDriverModule>();
    default:
      return nullptr;
  }
}

std::string ModuleSectionName(ModuleKind kind) {
  // Strips the prefix and capitalizes: "mode_of_sand_transport_module" gives
  // "SAND_TRANSPORT_MODULE".
  std::string name(ModuleModeKeyword(kind).substr(std::string_view("mode_of_").size()));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

namespace {

// Whether the mode keyword of a module is written in MODULE_SELECTION (the
// current section is the target).
bool ModuleModeGiven(ModuleKind kind) {
  int status = 0;
  SktOpenSection("MODULE_SELECTION", kNoIndex, &status, false);
  // A MODULE_SELECTION section that cannot be opened counts as not giving the keyword.
  if (status != 0) return false;
  const bool given = SktHasKeyword(ModuleModeKeyword(kind));
  SktCloseSection();
  return given;
}

}  // namespace

void SetupModules(ModuleSet& modules, const ModuleContext& run_context) {
  // The caller's context is copied so that the pointer to the set being filled can be added.
  ModuleContext context = run_context;
  context.modules = &modules;
  for (const ModuleKind kind : kSetupOrder) {
    const int mode = ModuleMode(context.selection, kind);
    if (mode <= 0) {
      // The section of a module that is off is not read; its keywords are
      // not reported as unused. Written without its mode, it is reported once.
      const bool mode_given = ModuleModeGiven(kind);
      int status = 0;
      SktOpenSection(ModuleSectionName(kind), kNoIndex, &status, false);
      if (status == 0) {
        // The plain skip is used when the mode is given; when it is missing, the skip names the
        // mode keyword, so the user sees what switches the section on.
        if (mode_given) {
          SktSkipSection();
        } else {
          SktSkipSectionWithoutSwitch(std::string(ModuleModeKeyword(kind)) + " (in MODULE_SELECTION)");
        }
        SktCloseSection();
      }
      continue;
    }
    std::unique_ptr<Module> module = CreateModule(kind, mode);
    if (!module)
      FatalError("MODULE_SELECTION: " + std::string(ModuleModeKeyword(kind)) + " = " +
                 std::to_string(mode) + ": the " + std::string(ModuleTitle(kind)) +
                 " module is not available in this build");
    module->Setup(context);
    // A module enters its slot only after its Setup returns, so it never finds itself in the set
    // while it sets up.
    modules.Set(kind, std::move(module));
  }
}

}  // namespace vhd

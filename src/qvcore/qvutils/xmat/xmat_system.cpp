#include "qvcore/qvutils/xmat/xmat_system.h"

#include "qvcore/core/install_root.h"
#include "qvcore/fatal/fatal.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/units/unit_lifetime.h"

namespace zarun {

namespace {

constexpr const char* system_source = "qvcore/qvutils/xmat/xmat_system";
// The double "/" is how the installation's base tree is joined; the system
// device takes it as one.
constexpr const char* declaration_file_tail = "/base//effect/def/effect_family.ukv";

unit_system_t* material_unit_system = nullptr;

}  // namespace

unit_system_t* xmat_unit_system() { return material_unit_system; }

void xmat_use_unit_system(unit_system_t* system) { material_unit_system = system; }

void xmat_init_in_sysfs(string install_root) {
  string_dyn_t path(install_root.c_str());
  if (path.length() == 0 && !install_root_from_module_path(path)) path.clear();
  (void)path.append_format("%s", declaration_file_tail);

  auto_ptr_t<file_t> file = fs_file_open(path.c_str(), fs_open_mode_t::read_only, fs_device_type_system);
  if (!file) {
    msg_error("Failed to open '%s!.", "/effect/def/effect_family.ukv");
    ZARUN_FATAL(system_source, "Unable to initialize material system.");
  }

  material_unit_system = new unit_system_t(xmat_unit_bank());
  xmat_decl_manager_t* manager = new xmat_decl_manager_t();  // the global manager from here on
  switch (manager->build(*file, *material_unit_system)) {
    case xmat_decl_build_t::built:
      break;
    case xmat_decl_build_t::refused:
      ZARUN_FATAL(system_source, "Could not load effect/def/effect_family.ukv which is essential for managing materials.");
    case xmat_decl_build_t::bad_effect_names:
      ZARUN_FATAL(system_source, "Unable to properly handle all effect recognized by the game");
  }
  file.reset();
}

void xmat_shutdown() {
  xmat_decl_manager_t* manager = xmat_decl_manager();
  if (manager == nullptr || material_unit_system == nullptr) {
    msg_error("Trying to uninitialize not properly inititalized material system.");
  }
  // The units the manager's loader released wait here; they belong to the
  // material unit system, which must outlive their destruction.
  if (material_unit_system != nullptr) unit_drain_deferred();
  delete manager;
  delete material_unit_system;
  material_unit_system = nullptr;
}

}  // namespace zarun

/*
 * Registers the rule classes, loads the root unit "config" from the rules file and makes it the
 * process's configuration, then has the converters asked for their versions. Registration comes
 * first so that the loader knows the classes it meets in the file. The result is true only when a
 * configuration was installed.
 */
#include "qvcore/conversion/conversion_system.h"

#include "qvcore/conversion/conversion_config.h"
#include "qvcore/conversion/conversion_rules.h"
#include "qvcore/conversion/conversion_tool_validation.h"
#include "qvcore/messages/messages.h"
#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_path.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_load_root.h"

namespace zarun {

bool init_conversion_system() {
  unit_system_t* system = unit_system_default();
  ZARUN_CHECK(system != nullptr, "qvcore/conversion/conversion_system",
              "The rules need a default unit system.");
  for (const unit_descriptor_t* descriptor : conversion_rule_classes) (void)register_unit_type(*system, descriptor);

  const char* path = conversion_rules_file_name.c_str();
  auto_ptr_t<file_t> file;
  // A name that is too long leaves the file null, so the next check adds its own message and
  // returns false.
  if (conversion_rules_file_name.length() > fs_path_max_length) {
    // Cut to fit, the name would name another file.
    msg_error("The configuration file name '%s' is longer than 255 bytes.", path);
  } else {
    file = fs_file_open(path, fs_open_mode_t::read_only, fs_device_type_system);
  }
  if (file.get() == nullptr) {
    msg_error("Failed to open the configuration file '%s'.", path);
    return false;
  }

  // Declared outside the block because it is still tested after the loader and its root pointer
  // are gone.
  config_u* config = nullptr;
  {
    unit_load_file_t loader(&system->handle);
    // The rule classes are created on the main thread only, which this is.
    loader.on_main_thread = true;
    loader.file = file.get();
    unit_ptr_t root = load_root_unit(loader, "config");
    // A unit of the wrong class is reported and dropped here, which leaves root empty, so the
    // branch below clears the configuration just as for a failed load.
    if (root && !unit_is_kind_of(root.get(), &config_u::descriptor)) {
      check_root_unit_type(loader, root.get(), "config");
      root.release();
    }
    if (root) {
      config = static_cast<config_u*>(root.get());
      conversion_config_set(config);
      // The configuration keeps its own reference; the owner mark stays, so
      // the unit counts as held.
      unit_release_reference(root.detach());
    } else {
      conversion_config_set(nullptr);
    }
  }
  // Closed only after the loader, which held the raw pointer, has gone, and before converters are
  // started.
  file.reset();
  if (config == nullptr) return false;
  return validate_conversion_tools();
}

void unregister_conversion_rule_types(unit_system_t& system) {
  for (const unit_descriptor_t* descriptor : conversion_rule_classes) (void)unregister_unit_type(system, descriptor);
}

}  // namespace zarun

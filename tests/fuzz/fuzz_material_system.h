#pragma once
// Starting the material system in a fuzz target: messages to a sink, the
// project's shipped effect declarations built into a manager and its unit
// system made the running one, for the life of the process; returns the
// manager. Needs ZARUN_DATA_DIR; aborts when the declarations do not build.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_message_sink.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/xmat_decl_manager.h"
#include "qvcore/qvutils/xmat/xmat_system.h"
#include "qvcore/qvutils/xmat/xmat_unit_bank.h"
#include "qvcore/thread/thread.h"
#include "qvcore/units/unit_lifetime.h"

namespace zarun::fuzz {

inline const xmat_decl_manager_t& start_shipped_material_system() {
  static message_sink_t sink;
  msg_dispatcher_create();
  register_message_handler(&sink);
  std::ifstream in(ZARUN_DATA_DIR "/base/effect/def/effect_family.ukv", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string text = s.str();
  auto* system = new unit_system_t(xmat_unit_bank());
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, text.data(), text.size(), "effect_family.ukv")) std::abort();
  auto* manager = new xmat_decl_manager_t();
  if (manager->build(*file, *system) != xmat_decl_build_t::built) {
    std::fprintf(stderr, "the shipped declarations did not build\n");
    std::abort();
  }
  xmat_use_unit_system(system);
  // Material files are loaded on the main thread (their classes are not
  // thread-safe).
  thread::main_thread_set_current();
  unit_drain_deferred();
  return *manager;
}

}  // namespace zarun::fuzz

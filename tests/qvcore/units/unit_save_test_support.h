#pragma once
// Test support for the unit saver: saving into a memory file and reading
// the bytes back.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/units/unit_save.h"

namespace zarun::test {

// The whole contents of a file.
inline std::string file_contents(file_t& file) {
  std::string bytes(file.get_size(), '\0');
  EXPECT_TRUE(file.read_block(bytes.data(), bytes.size(), 0));
  return bytes;
}

// Saves the units (added in order) in `mode` into a new memory file; the
// file's bytes. `saved` receives save's result.
inline std::string save_units(std::initializer_list<unit_t*> roots, int32_t mode = 0,
                              unit_name_map_t* name_map = nullptr, bool* saved = nullptr) {
  auto_ptr_t<mem_file_t> file;
  EXPECT_TRUE(mem_file_create(file));
  unit_save_t saver(file.get(), mode, name_map);
  for (unit_t* unit : roots) saver.add(unit);
  const bool result = saver.save();
  if (saved != nullptr) *saved = result;
  return file_contents(*file);
}

}  // namespace zarun::test

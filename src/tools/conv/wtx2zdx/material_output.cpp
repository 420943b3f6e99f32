/*
 * Two destinations for a generated material: the conversion cache, through an in-memory file over
 * the text, or an array of copies that replays an overwrite and a failed write.
 */
#include "material_output.h"

#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/converter_frame.h"
#include "qvcore/qvutils/ufs/mem_file.h"

namespace zarun {

bool cache_material_output_t::write(const char* path, const mstring_t& text, const dependency_record_t& record) {
  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create_over(built, text.c_str(), text.length(), path)) return false;
  return converter_write_output(device_, path, built.get(), record, nullptr);
}

bool memory_material_output_t::write(const char* path, const mstring_t& text, const dependency_record_t& record) {
  ++writes;
  // The count goes up before this test, so with fail_write 2 the second call fails and the third
  // works again.
  if (writes == fail_write) return false;
  material_t material;
  material.path.assign_cstr(path);
  material.text.assign(text);
  material.record = record;
  for (material_t& old : materials) {
    if (std::strcmp(old.path.c_str(), path) == 0) {
      // Replaced in place, so the material keeps the position of its first write.
      old = material;
      return true;
    }
  }
  return materials.append(material) != nullptr;
}

const memory_material_output_t::material_t* memory_material_output_t::find(const char* path) const {
  for (const material_t& material : materials) {
    if (std::strcmp(material.path.c_str(), path) == 0) return &material;
  }
  return nullptr;
}

}  // namespace zarun

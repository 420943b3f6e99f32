#include "qvcore/collections/string_array.h"

#include <cstring>

namespace zarun {

string_dyn_t* string_array_append(array_t<string_dyn_t>& array, string text) {
  if (!array.append_default(1)) return nullptr;
  string_dyn_t* element = &array[array.size() - 1];
  element->assign_cstr(text.c_str());
  return element;
}

bool byte_array_append_string(array_t<uint8_t>& bytes, const mstring_t& text) {
  const uint64_t n = text.length();
  if (n == 0) return true;
  const uint64_t at = bytes.size();
  // Arrays add plain elements only as values or defaults: make the places,
  // then fill them in one copy.
  if (!bytes.append_default(n)) return false;
  std::memcpy(bytes.data() + at, text.c_str(), n);
  return true;
}

void string_local_array_clear(array_t<string_local_t<256>>& array) { array.clear(); }

}  // namespace zarun

#include "qvcore/qvutils/xmat/effect_name_normalize.h"

#include "qvcore/strings/replace.h"

namespace zarun {

void normalize_effect_name(mstring_t& name) {
  // Heap intermediates: a fixed-size buffer would cut a long name, and a cut
  // name names another effect.
  string_dyn_t first;
  string_dyn_t second;
  string_replace_all(name, first, ".tsnmap16", ".tsnmap");
  string_replace_all(first, second, ".tsnmapuv16", ".tsnmapuv");
  string_replace_all(second, name, ".calibrated", "");
}

}  // namespace zarun

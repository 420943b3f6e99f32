#include "qvcore/strings/replace.h"

#include <cstring>

namespace zarun {
namespace {

// The first hits are remembered so that up to this many take a single scan;
// later ones are searched again during the copy.
constexpr uint64_t remembered_hits = 128;

}  // namespace

bool string_replace_all(const mstring_t& source, mstring_t& destination, string needle, string replacement) {
  destination.assign_at(string(), 0, 0, 0);  // empty (the shared empty text stays untouched)
  const char* text = source.c_str();
  const uint64_t k = std::strlen(needle.c_str());
  const uint64_t r = std::strlen(replacement.c_str());

  uint64_t positions[remembered_hits];
  uint64_t hits = 0;
  if (k != 0) {  // an empty needle would match everywhere without advancing
    for (const char* hit = std::strstr(text, needle.c_str()); hit != nullptr;
         hit = std::strstr(hit + k, needle.c_str())) {
      if (hits < remembered_hits) positions[hits] = static_cast<uint64_t>(hit - text);
      ++hits;
    }
  }

  const int64_t wanted = static_cast<int64_t>(source.length()) + 1 +
                         (static_cast<int64_t>(r) - static_cast<int64_t>(k)) * static_cast<int64_t>(hits);
  destination.reserve(static_cast<uint64_t>(wanted));

  uint64_t end = 0;  // of the previous hit
  for (uint64_t i = 0; i < hits; ++i) {
    const uint64_t hit =
        i < remembered_hits ? positions[i] : static_cast<uint64_t>(std::strstr(text + end, needle.c_str()) - text);
    if (!destination.assign_at(source, destination.length(), end, hit - end)) return false;
    if (!destination.assign_at(replacement, destination.length(), 0, string_npos)) return false;
    end = hit + k;
  }
  return destination.assign_at(source, destination.length(), end, string_npos);
}

}  // namespace zarun

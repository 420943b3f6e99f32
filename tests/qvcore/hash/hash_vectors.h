#pragma once
// Reads the shared hash reference file: one input per line as hex bytes ("-"
// for the empty input), then CityHash64, MurmurHash3 x86 32 with seed 0 and
// with seed 0x9747b28c, all in hex. Lines starting with '#' are comments.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testdata.h"

namespace zarun::test {

struct hash_vector_t {
  int line;
  std::vector<uint8_t> input;
  uint64_t city64;
  uint32_t murmur_seed0;
  uint32_t murmur_seed9747b28c;
};

// Empty when the file cannot be read or a line is malformed (`error` says which).
inline std::vector<hash_vector_t> load_hash_vectors(std::string& error) {
  const std::string path = testdata_path("hash_vectors.txt");
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return {};
  }
  std::vector<hash_vector_t> vectors;
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream fields(text);
    std::string hex, city, m0, m1;
    if (!(fields >> hex >> city >> m0 >> m1) || (hex != "-" && hex.size() % 2 != 0)) {
      error = path + ":" + std::to_string(line) + ": malformed line";
      return {};
    }
    hash_vector_t v{line, {}, std::stoull(city, nullptr, 16), static_cast<uint32_t>(std::stoul(m0, nullptr, 16)),
                    static_cast<uint32_t>(std::stoul(m1, nullptr, 16))};
    if (hex != "-") {
      for (size_t i = 0; i < hex.size(); i += 2) v.input.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    vectors.push_back(std::move(v));
  }
  return vectors;
}

}  // namespace zarun::test

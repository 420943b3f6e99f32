#include "qvcore/ufs/gdeflate_tile_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zarun {
namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/gdeflate/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const vector_names[] = {"empty",        "one_byte",      "short_text",    "pattern_10k",  "random_100k",
                                    "mixed_200k",   "stored_level0", "fixed_huffman", "long_distance"};

class gdeflate_vector_test : public testing::TestWithParam<const char*> {};

TEST_P(gdeflate_vector_test, decodes_to_the_original_bytes) {
  const bytes_t stream = read_fixture(std::string(GetParam()) + ".gdf");
  const bytes_t original = read_fixture(std::string(GetParam()) + ".bin");
  // Guard bytes behind the capacity catch a tile writing past its span.
  bytes_t out(original.size() + 16, 0xA5);
  ASSERT_TRUE(gdeflate_tile_stream_decompress(out.data(), original.size(), stream.data(), stream.size()));
  EXPECT_TRUE(std::equal(original.begin(), original.end(), out.begin()));
  for (size_t i = original.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << i;
}

INSTANTIATE_TEST_SUITE_P(vectors, gdeflate_vector_test, testing::ValuesIn(vector_names),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace zarun

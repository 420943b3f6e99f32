// The compiled geometry builder: the bytes of a whole file, the header,
// the tables and the messages of every refusal.

#include "zgo_builder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "zgo_fixtures.h"

namespace zarun {
namespace {

using test::basic_piece;
using test::build;
using test::built_t;
using test::geometry_desc_t;
using test::parsed_t;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/wgm2zgo/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> hex_bytes(const std::string& dump) {
  std::vector<uint8_t> out;
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line.substr(line.find(':') + 1));
    std::string word;
    while (words >> word) out.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return out;
}

TEST(ZgoBuilder, BuildsTheTriangleByteForByte) {
  parsed_t parsed(fixture("tri.wgm"));
  ASSERT_TRUE(parsed.parsed_ok);
  test::message_capture_t capture;
  auto_ptr_t<mem_file_t> out;
  ASSERT_TRUE(mem_file_create(out));
  ASSERT_TRUE(check_geometry(*parsed.geometry, nullptr));
  ASSERT_TRUE(convert_to_zgo(*parsed.geometry, nullptr, *out));
  EXPECT_TRUE(capture.messages.empty());
  std::vector<uint8_t> bytes(out->file_size);
  ASSERT_TRUE(out->read_block(bytes.data(), bytes.size(), 0));
  const std::vector<uint8_t> expected = hex_bytes(R"(
0000: 15 6F 67 5A 01 00 00 00 01 00 00 00 00 00 00 00
0010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
0020: 00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F
0030: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40
0040: 00 00 00 00 00 00 80 3F 70 00 00 00 70 00 00 00
0050: 88 00 00 00 88 00 00 00 EC 00 00 00 00 00 00 00
0060: EC 00 00 00 6C 00 00 00 58 01 00 00 08 00 00 00
0070: C2 A0 1D 00 00 00 00 00 01 00 00 00 00 00 00 00
0080: 00 00 00 00 00 00 00 00 03 00 00 00 03 00 00 00
0090: F0 FF FF FF 01 00 00 00 00 00 00 00 00 00 80 3F
00a0: 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00
00b0: 00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00
00c0: 00 00 80 3F 24 00 00 00 EC 00 00 00 F8 00 00 00
00d0: 08 01 00 00 04 01 00 00 FF FF FF FF FF FF FF FF
00e0: FF FF FF FF FF FF FF FF 58 01 00 00 00 00 00 00
00f0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F
0100: 00 00 00 00 80 40 00 FF 00 00 00 00 00 00 00 00
0110: 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00
0120: 00 00 80 3F 00 00 00 00 FF 7F 00 80 00 00 80 3F
0130: 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 80 3F
0140: 00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00
0150: 00 00 00 3F 00 00 80 3F 00 00 01 00 02 00 00 00
)");
  ASSERT_EQ(expected.size(), 352u);
  EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace zarun

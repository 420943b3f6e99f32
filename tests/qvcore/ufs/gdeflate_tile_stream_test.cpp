/*
 * Decodes whole tile streams, from fixtures and put together here, and checks that good ones give
 * the original bytes while damaged tables, wrong capacities and cut inputs fail. tiles_of takes a
 * stream apart and stream_of builds one, both by the same table layout: entry 0 is the last tile's
 * size, the others are offsets from the end of the table. Most tests go through decode_exact,
 * which runs the decoder on heap copies.
 */
#include "qvcore/ufs/gdeflate_tile_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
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

// Both the parameterised test and the byte-flipping test go through these. They also serve as test
// names, so they must be letters, digits and underscores.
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

uint32_t le32(const bytes_t& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Overwrites four bytes in place; the vector must already reach to at + 4.
void put_le32(bytes_t& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// The compressed tiles of a stream, in order.
std::vector<bytes_t> tiles_of(const bytes_t& stream) {
  // The tile count has 16 bits. With 4 tiles the table ends at 8 + 16 = 24, where tile 0 begins.
  const uint32_t n = stream[2] | stream[3] << 8;
  const size_t data = 8 + 4 * size_t(n);
  std::vector<bytes_t> tiles;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t offset = i == 0 ? 0 : le32(stream, 8 + 4 * i);
    // The last tile has no following offset to subtract from, so its size comes from entry 0.
    const uint32_t size = i + 1 < n ? le32(stream, 8 + 4 * (i + 1)) - offset : le32(stream, 8);
    tiles.emplace_back(stream.begin() + data + offset, stream.begin() + data + offset + size);
  }
  return tiles;
}

// A tile stream of the given tiles, laid out as the compressor does.
bytes_t stream_of(const std::vector<bytes_t>& tiles) {
  bytes_t out = {0x04, 0xFB, uint8_t(tiles.size()), uint8_t(tiles.size() >> 8), 0x01, 0, 0, 0};
  out.resize(8 + 4 * tiles.size());
  // Tiles of 100, 50 and 30 bytes give the entries 30, 100 and 150: the last size first, then the
  // offsets of tiles 1 and 2.
  uint32_t offset = 0;
  for (size_t i = 0; i < tiles.size(); ++i) {
    if (i > 0) put_le32(out, 8 + 4 * i, offset);
    offset += uint32_t(tiles[i].size());
  }
  if (!tiles.empty()) put_le32(out, 8, uint32_t(tiles.back().size()));
  for (const bytes_t& t : tiles) out.insert(out.end(), t.begin(), t.end());
  return out;
}

// Decodes from and into memory of exactly the stated sizes, so that ASan
// reports any access outside them.
bool decode_exact(const bytes_t& stream, uint64_t stream_size, uint64_t capacity, bytes_t* out = nullptr) {
  std::unique_ptr<uint8_t[]> in(new uint8_t[stream_size + 1]);
  // stream_size may be smaller than the stream, which is how the tests cut the input short.
  std::memcpy(in.get(), stream.data(), std::min<uint64_t>(stream_size, stream.size()));
  std::unique_ptr<uint8_t[]> dst(new uint8_t[capacity + 1]);
  const bool ok = gdeflate_tile_stream_decompress(dst.get(), capacity, in.get(), stream_size);
  if (out != nullptr) out->assign(dst.get(), dst.get() + capacity);
  return ok;
}

TEST(gdeflate_tile_stream, tiles_decode_from_their_offsets_into_their_places) {
  // Three tiles {s2, o1, o2}: two of one stream, the third of another.
  const std::vector<bytes_t> mixed = tiles_of(read_fixture("mixed_200k.gdf"));
  const bytes_t stream = stream_of({mixed[0], mixed[1], tiles_of(read_fixture("long_distance.gdf"))[0]});
  // Entry 0 must now be the size of the tile taken from the other stream, because that one is
  // last.
  ASSERT_EQ(le32(stream, 8), 50256u);
  bytes_t out;
  ASSERT_TRUE(decode_exact(stream, stream.size(), 3 * 65536, &out));
  const bytes_t mixed_bin = read_fixture("mixed_200k.bin");
  const bytes_t long_bin = read_fixture("long_distance.bin");
  EXPECT_TRUE(std::equal(mixed_bin.begin(), mixed_bin.begin() + 131072, out.begin()));
  EXPECT_TRUE(std::equal(long_bin.begin(), long_bin.end(), out.begin() + 131072));
}

TEST(gdeflate_tile_stream, zero_tiles_decode_to_nothing) {
  const bytes_t empty = read_fixture("empty.gdf");
  uint8_t guard = 0x5C;
  // With a capacity of 0 nothing may be written, and guard shows whether that holds.
  EXPECT_TRUE(gdeflate_tile_stream_decompress(&guard, 0, empty.data(), empty.size()));
  EXPECT_EQ(guard, 0x5C);
  // Bytes nothing decodes into would be left as they were.
  EXPECT_FALSE(decode_exact(empty, empty.size(), 1));
}

TEST(gdeflate_tile_stream, every_tile_must_fill_its_span) {
  const bytes_t one = tiles_of(read_fixture("one_byte.gdf"))[0];
  // Tile 0 gives 1 byte where 65536 are due.
  EXPECT_FALSE(decode_exact(stream_of({one, one}), 8 + 8 + 2 * one.size(), 65537));
  const bytes_t text = read_fixture("short_text.gdf");
  // 436 is the exact length. One less leaves no room for the last byte, and one more leaves a byte
  // unfilled.
  EXPECT_TRUE(decode_exact(text, text.size(), 436));
  EXPECT_FALSE(decode_exact(text, text.size(), 435));
  EXPECT_FALSE(decode_exact(text, text.size(), 437));
  const bytes_t mixed = read_fixture("mixed_200k.gdf");
  // 204800 is 3 * 65536 + 8192 and takes four tiles; 65536 more would take five.
  EXPECT_FALSE(decode_exact(mixed, mixed.size(), 204800 + 65536)) << "a fifth tile is missing";
  EXPECT_FALSE(decode_exact(mixed, mixed.size(), 3 * 65536)) << "the fourth tile starts at the capacity";
}

TEST(gdeflate_tile_stream, block_type_3_fails_the_stream) {
  bytes_t stream = read_fixture("one_byte.gdf");
  stream[12] |= 0x06;  // BTYPE is bits 1-2 of lane 0's first word
  EXPECT_FALSE(decode_exact(stream, stream.size(), 1));
}

TEST(gdeflate_tile_stream, malformed_containers_fail) {
  const bytes_t mixed = read_fixture("mixed_200k.gdf");
  const uint64_t capacity = 204800;
  ASSERT_TRUE(decode_exact(mixed, mixed.size(), capacity));
  struct edit_t {
    const char* name;
    size_t at;
    uint32_t value;  // the u32 written at `at`, or (at = 2) the tile count
  };
  // Four tiles make a table over bytes 8 to 23: the last tile's size at 8, then the offsets of
  // tiles 1 to 3 at 12, 16 and 20.
  const uint32_t o1 = le32(mixed, 12), o2 = le32(mixed, 16), o3 = le32(mixed, 20), last = le32(mixed, 8);
  const edit_t edits[] = {
      {"tile count beyond the stream", 2, 0xFFFF},
      {"last tile cut", 8, last - 4},
      {"last tile past the end", 8, last + 4},
      {"tile 0 cut", 12, o1 - 4},
      {"tile 1 cut", 16, o2 - 4},
      {"tile 2 grown into tile 3", 20, o3 + 4},
      {"offsets out of order", 16, o1 - 1},
      {"offset past the end", 20, uint32_t(mixed.size())},
      {"offset at the very end", 20, uint32_t(mixed.size() - 24)},
      {"huge offset", 12, 0xFFFFFFFF},
  };
  // Each pass changes one field of a fresh copy. Setting tile 2's offset to o1 - 1 makes tile 1
  // end before it starts, and an offset of size - 24 puts tile 3 at the very end of the data, with
  // no bytes left for it.
  for (const edit_t& e : edits) {
    bytes_t bad = mixed;
    if (e.at == 2) {
      bad[2] = uint8_t(e.value);
      bad[3] = uint8_t(e.value >> 8);
    } else {
      put_le32(bad, e.at, e.value);
    }
    EXPECT_FALSE(decode_exact(bad, bad.size(), capacity)) << e.name;
  }
  // Sizes below 64 are tried one by one, since they cut the header, the table or the start of tile
  // 0; larger ones follow in steps of 997.
  for (uint64_t size = 0; size < mixed.size(); size += size < 64 ? 1 : 997)
    EXPECT_FALSE(decode_exact(mixed, size, capacity)) << "cut to " << size;
}

TEST(gdeflate_tile_stream, flipped_bytes_never_reach_outside_the_buffers) {
  for (const char* name : vector_names) {
    SCOPED_TRACE(name);
    const bytes_t stream = read_fixture(std::string(name) + ".gdf");
    const uint64_t capacity = read_fixture(std::string(name) + ".bin").size();
    // Every byte of the header and the start of the tile table, then spread
    // over the tiles (the fuzz target goes further).
    const size_t step = stream.size() / 48 + 1;
    // Bytes 0 to 23 are changed one after the other, later ones at a distance of step, which is at
    // least 1 even for a tiny stream.
    for (size_t at = 0; at < stream.size(); at += at < 24 ? 1 : step) {
      for (const uint8_t mask : {0x01, 0xFF}) {
        bytes_t bad = stream;
        bad[at] ^= mask;
        // The result is ignored, because a stream with a changed byte may still decode. What
        // counts is that no access leaves the buffers.
        decode_exact(bad, bad.size(), capacity);
      }
    }
  }
}

}  // namespace
}  // namespace zarun

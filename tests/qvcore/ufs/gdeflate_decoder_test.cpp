/*
 * Builds compressed tiles bit by bit and checks the decoder's result code, output and count of
 * bytes read, then does the same with tiles from fixture files. The put_ functions write headers,
 * symbols and data into a tile_writer_t, whose end_step calls must mirror the decoder's lane
 * turns, because they decide the order of the words that finish lays out. canonical turns code
 * lengths into the codes that are written. The last tests call the table builder directly with
 * good and bad sets of lengths.
 */
#include "qvcore/ufs/gdeflate_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zarun {
namespace {

using bytes_t = std::vector<uint8_t>;

// A file that cannot be opened marks the test as failed but does not stop it; the caller then gets
// no bytes.
bytes_t read_fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/gdeflate/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts the value together byte by byte, so the host's byte order does not matter: 34 12 00 00
// gives 0x1234. All four bytes from `at` on must exist.
uint32_t le32(const bytes_t& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The decoder keeps tables in the state between calls. A test starts from zeros and may then pass
// the same state for several tiles.
std::unique_ptr<gdeflate_state_t> fresh_state() {
  auto state = std::make_unique<gdeflate_state_t>();
  std::memset(state.get(), 0, sizeof(gdeflate_state_t));
  return state;
}

// Writes a tile the way the compressor does: every lane gets its own bit
// stream, and the words are laid out in the order in which a decoder that
// tops up a lane after each of its steps fetches them.
class tile_writer_t {
 public:
  // held_ counts the bits a decoder would have at hand in a lane. It starts at 32 because finish
  // gives each lane one word before any refill.
  tile_writer_t() {
    for (int32_t& c : held_) c = 32;
  }
  // n bits of value, least significant first.
  void bits(uint32_t lane, uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) streams_[lane].push_back((value >> i) & 1u);
    held_[lane] -= n;
  }
  // A Huffman code, most significant bit first.
  void code(uint32_t lane, uint32_t code, uint32_t length) {
    for (uint32_t i = length; i-- > 0;) streams_[lane].push_back((code >> i) & 1u);
    held_[lane] -= length;
  }
  // A lane holds 32 to 63 bits between steps. After a 3-bit header lane 0 is down to 29, gets a
  // word and stands at 61; an 8-bit symbol then leaves 53 and asks for nothing. A step brings in
  // one word at most, so it must use no more than 32 bits.
  void end_step(uint32_t lane) {
    if (held_[lane] >= 32) return;
    held_[lane] += 32;
    order_.push_back(lane);
  }
  bytes_t finish() const {
    bytes_t out;
    uint32_t next_word[32] = {};
    auto put = [&](uint32_t lane) {
      uint32_t word = 0;
      for (uint32_t i = 0; i < 32; ++i) {
        const size_t at = size_t(next_word[lane]) * 32 + i;
        // Positions past the end of a lane's stream become 0 bits: a lane's last word is padded,
        // and an unused lane still fills its first word.
        if (at < streams_[lane].size() && streams_[lane][at]) word |= 1u << i;
      }
      ++next_word[lane];
      for (int i = 0; i < 4; ++i) out.push_back(uint8_t(word >> (8 * i)));
    };
    // The first 32 words come in lane order, so the smallest tile is 128 bytes. One word follows
    // for each refill, in the order in which end_step noted them.
    for (uint32_t lane = 0; lane < 32; ++lane) put(lane);
    for (uint32_t lane : order_) put(lane);
    return out;
  }

 private:
  std::vector<bool> streams_[32];
  int32_t held_[32];
  std::vector<uint32_t> order_;
};

// A Huffman code indexed by symbol. A length of 0 means that the symbol has no code.
struct code_t {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};

// Codes of one length are consecutive in symbol order, and each length starts after the shorter
// ones. For the lengths 2, 1, 3, 3 next starts at 0, 2 and 6 for 1, 2 and 3 bits, which gives the
// codes 10, 0, 110 and 111. Lengths must be 0 to 15.
code_t canonical(std::vector<uint8_t> lengths) {
  uint32_t count[16] = {}, next[16] = {};
  for (uint8_t l : lengths) ++count[l];
  // Symbols without a code must not count, or they would move the first 1-bit code away from 0.
  count[0] = 0;
  for (uint32_t len = 1, code = 0; len < 16; ++len) next[len] = code = (code + count[len - 1]) << 1;
  code_t c{lengths, std::vector<uint32_t>(lengths.size())};
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) c.codes[s] = next[lengths[s]]++;
  return c;
}

// Symbols 280 to 287 keep 8 bits. 286 and 287 are included because the code is full only with
// them, and because the long-length case writes both.
code_t fixed_litlen() {
  std::vector<uint8_t> l(288, 8);
  std::fill(l.begin() + 144, l.begin() + 256, 9);
  std::fill(l.begin() + 256, l.begin() + 280, 7);
  return canonical(l);
}

// 32 symbols of 5 bits fill the code exactly. Symbols 30 and 31 cover the distances from 32769 to
// 65536.
code_t fixed_dist() { return canonical(std::vector<uint8_t>(32, 5)); }

void put_symbol(tile_writer_t& w, uint32_t lane, const code_t& c, uint32_t symbol) {
  // A symbol without a code would add no bits, and the tile would silently differ from what the
  // case describes.
  ASSERT_NE(c.lengths[symbol], 0) << symbol;
  w.code(lane, c.codes[symbol], c.lengths[symbol]);
}

// One item of a symbol phase: a literal, a match, or (length 0) the end of block.
struct op_t {
  uint32_t length;    // 1: literal; >= 3: match; 0: end of block
  uint32_t value;     // the literal byte or the match distance
  uint32_t symbol = 0xFFFFFFFF;  // force this length symbol (for 286 and 287)
};
op_t lit(uint8_t c) { return {1, c}; }
op_t match(uint32_t length, uint32_t distance) { return {length, distance}; }
op_t end_of_block() { return {0, 0}; }

// Finds the range that holds the length, then writes the range's symbol and the offset within it.
// Length 20 falls into 19 to 22 at index 12: symbol 269, with the value 1 in 2 extra bits.
void put_length(tile_writer_t& w, uint32_t lane, const code_t& litlen, const op_t& op) {
  static const uint16_t base[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,
                                    27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
  static const uint8_t extra[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
  // A forced symbol skips the search. Length 258 can so be written with 287, although the table
  // would give it 284.
  for (uint32_t i = 0; i < 28 && op.symbol == 0xFFFFFFFF; ++i) {
    if (op.length >= base[i] && op.length < base[i] + (1u << extra[i])) {
      put_symbol(w, lane, litlen, 257 + i);
      w.bits(lane, op.length - base[i], extra[i]);
      return;
    }
  }
  // Lengths above 258 and forced symbols carry length - 3 in 16 bits: 1000 is written as 997, and
  // 65538 is the longest that fits.
  put_symbol(w, lane, litlen, op.symbol == 0xFFFFFFFF ? 285 : op.symbol);
  w.bits(lane, op.length - 3, 16);
}

// The base of each symbol is the sum of the ranges before it. Distance 30 passes symbols 0 to 8,
// which end at 24, and lands on symbol 9 with base 25: the value 5 in 3 extra bits. Distances run
// from 1 to 65536.
void put_distance(tile_writer_t& w, uint32_t lane, const code_t& dist, uint32_t distance) {
  uint32_t base = 1;
  for (uint32_t s = 0; s < 32; ++s) {
    const uint32_t extra = s < 4 ? 0 : s / 2 - 1;
    if (distance < base + (1u << extra)) {
      put_symbol(w, lane, dist, s);
      w.bits(lane, distance - base, extra);
      return;
    }
    base += 1u << extra;
  }
  FAIL() << "distance " << distance;
}

// The symbol phase of one block, lanes taking turns as the decoder does: a
// match's distance goes to the same lane one turn later.
void put_symbols(tile_writer_t& w, const code_t& litlen, const code_t& dist, const std::vector<op_t>& ops) {
  // The distance each lane still has to write. 0 stands for none, which works because distances
  // start at 1.
  uint32_t pending[32] = {};
  size_t next = 0;
  uint32_t lane = 0;
  for (;; lane = (lane + 1) % 32) {
    if (pending[lane] != 0) {
      put_distance(w, lane, dist, pending[lane]);
      pending[lane] = 0;
    } else {
      // When the ops run out the end of block follows by itself, so the lists need no closing
      // item.
      const op_t op = next < ops.size() ? ops[next++] : end_of_block();
      if (op.length == 0) {
        put_symbol(w, lane, litlen, 256);
        // The break skips the call at the foot of the loop, so this step is closed here. Otherwise
        // a refill due after the end of block would be missing from the word order.
        w.end_step(lane);
        break;
      }
      if (op.length == 1) {
        put_symbol(w, lane, litlen, op.value);
      } else {
        put_length(w, lane, litlen, op);
        pending[lane] = op.value;
      }
    }
    w.end_step(lane);
  }
  // Other lanes may still owe the distance of a match begun before the end of block. They write it
  // in turn order from the next lane on; the lane that wrote the end owes nothing, so i starts at
  // 1.
  for (uint32_t i = 1; i < 32; ++i) {
    const uint32_t l = (lane + i) % 32;
    if (pending[l] == 0) continue;
    put_distance(w, l, dist, pending[l]);
    w.end_step(l);
  }
}

// The three bits are a step of their own on lane 0, so a refill they cause comes before the first
// symbol or the stored length.
void put_header(tile_writer_t& w, bool final_block, uint32_t type) {
  w.bits(0, final_block, 1);
  w.bits(0, type, 2);
  w.end_step(0);
}

void put_fixed_block(tile_writer_t& w, bool final_block, const std::vector<op_t>& ops) {
  put_header(w, final_block, 1);
  put_symbols(w, fixed_litlen(), fixed_dist(), ops);
}

// The length goes to lane 0, with no complement behind it as in plain deflate. Byte j then goes to
// lane j % 32, so of 40 bytes lanes 0 to 7 get two. stated_length is separate from the data so
// that a case can promise more bytes than it writes.
void put_stored_block(tile_writer_t& w, bool final_block, const bytes_t& data, uint32_t stated_length) {
  put_header(w, final_block, 0);
  w.bits(0, stated_length, 16);
  w.end_step(0);
  for (size_t j = 0; j < data.size(); ++j) {
    w.bits(uint32_t(j % 32), data[j], 8);
    w.end_step(uint32_t(j % 32));
  }
}

// The i-th length in the header belongs to symbol codelen_order[i]: the first one written is for
// 16, the last for 15.
constexpr uint8_t codelen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block's header and code descriptions. `items` are code-length
// symbols with their extra bits; empty means: write every length plainly.
struct cl_item_t {
  // extra_value is the raw field and not the repeat count: 16 and 17 add 3 to it, 18 adds 11.
  uint32_t symbol, extra_value;
};
void put_dynamic_header(tile_writer_t& w, bool final_block, const code_t& litlen, const code_t& dist,
                        const code_t& codelen, std::vector<cl_item_t> items = {}) {
  // These five fields are a single step of 17 bits, so put_header, which closes its step after 3
  // bits, cannot be used here.
  w.bits(0, final_block, 1);
  w.bits(0, 2, 2);
  // The counts are stored less their minimum: 258 literal/length symbols are written as 1. litlen
  // therefore needs at least 257 entries and dist at least one.
  w.bits(0, uint32_t(litlen.lengths.size() - 257), 5);
  w.bits(0, uint32_t(dist.lengths.size() - 1), 5);
  w.bits(0, 15, 4);  // all 19 code-length-code lengths
  w.end_step(0);
  for (uint32_t i = 0; i < 19; ++i) {
    w.bits(i, codelen.lengths[codelen_order[i]], 3);
    w.end_step(i);
  }
  if (items.empty()) {
    // Both codes form one run of lengths, with the distances right behind the literals. The lane
    // count goes on across the border.
    for (uint8_t l : litlen.lengths) items.push_back({l, 0});
    for (uint8_t l : dist.lengths) items.push_back({l, 0});
  }
  for (size_t k = 0; k < items.size(); ++k) {
    const uint32_t lane = uint32_t(k % 32);
    put_symbol(w, lane, codelen, items[k].symbol);
    const uint32_t extra = items[k].symbol == 16 ? 2 : items[k].symbol == 17 ? 3 : items[k].symbol == 18 ? 7 : 0;
    w.bits(lane, items[k].extra_value, extra);
    w.end_step(lane);
  }
}

// Code-length code: lengths 0 to 14 in 4 bits, 15 and the repeat 16 in 5.
code_t plain_codelen_code() {
  std::vector<uint8_t> l(19, 4);
  l[15] = 5;
  l[16] = 5;
  // 17 and 18 have to stay out for the code to be full: 15 codes of 4 bits take 30/32 and the two
  // of 5 bits take the other 2/32.
  l[17] = 0;
  l[18] = 0;
  return canonical(l);
}

// A literal/length code over a..d and 256, 257, and a distance code of two symbols.
code_t small_litlen() {
  // The lengths fill the code: two of 2 bits take 4/8 and four of 3 bits the other 4/8. 257 is the
  // only length symbol, so matches in this code are 3 bytes long.
  std::vector<uint8_t> l(258, 0);
  l['a'] = 2;
  l['b'] = 3;
  l['c'] = 3;
  l['d'] = 3;
  l[256] = 3;
  l[257] = 2;
  return canonical(l);
}

// One tile to decode: write fills the tile, space is the output room offered to the decoder, and
// result is the code expected back.
struct tile_case_t {
  const char* name;
  std::function<void(tile_writer_t&)> write;
  uint64_t space;
  uint32_t result;
  std::string output;  // expected output when the result is success
  size_t cut = 0;      // words cut off the tile's end
};

// gtest finds this through the argument's type; without it a failure would print the raw bytes of
// the struct.
void PrintTo(const tile_case_t& c, std::ostream* os) { *os << c.name; }

class gdeflate_tile_case_test : public testing::TestWithParam<tile_case_t> {};

TEST_P(gdeflate_tile_case_test, decodes_as_expected) {
  const tile_case_t& c = GetParam();
  tile_writer_t w;
  c.write(w);
  bytes_t tile = w.finish();
  ASSERT_GE(tile.size(), 4 * c.cut);
  tile.resize(tile.size() - 4 * c.cut);
  // Exactly as much memory as stated, so that ASan sees any overrun.
  std::unique_ptr<uint8_t[]> input(new uint8_t[tile.size()]);
  std::memcpy(input.get(), tile.data(), tile.size());
  std::unique_ptr<uint8_t[]> out(new uint8_t[c.space + 1]);
  uint64_t consumed = 0, produced = 0;
  auto state = fresh_state();
  // Output and counts are compared on success alone. In the successful cases space equals the
  // length of the output, so there is no room for a byte too many.
  EXPECT_EQ(gdeflate_decode_tile(state.get(), input.get(), tile.size(), out.get(), c.space, &consumed, &produced),
            c.result);
  if (c.result == gdeflate_ok) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), produced), c.output);
    EXPECT_EQ(consumed, tile.size()) << "a valid tile is read to its last word";
  }
}

std::string repeat(char c, size_t n) { return std::string(n, c); }

const tile_case_t tile_cases[] = {
    {"fixed_literals_and_overlapping_match",
     [](tile_writer_t& w) { put_fixed_block(w, true, {lit('a'), lit('b'), match(7, 2), lit('!')}); },
     10, gdeflate_ok, "ababababa!"},
    {"matches_resolved_in_the_round_after_the_end_of_block",
     [](tile_writer_t& w) {
       // The 30 literals take lanes 0 to 29. Lane 30 reads the match length, lane 31 the end of
       // block, and only then does lane 30 read the distance. It points from output position 30
       // back to 0, so the match copies abcd.
       std::vector<op_t> ops;
       for (char ch : std::string("abcdefghijklmnopqrstuvwxyz0123")) ops.push_back(lit(uint8_t(ch)));
       ops.push_back(match(4, 30));  // lane 30; the end of block lands on lane 31
       put_fixed_block(w, true, ops);
     },
     34, gdeflate_ok, "abcdefghijklmnopqrstuvwxyz0123abcd"},
    {"deflate64_long_length_symbols",
     [](tile_writer_t& w) {
       // One literal and matches of 1000, 300, 258 and 63977 bytes add up to 65536. Symbols 286
       // and 287 must be read like 285, with a 16-bit field that holds 297 and 255 here.
       put_fixed_block(w, true, {lit('x'), match(1000, 1), {300, 1, 286}, {258, 1, 287}, match(65536 - 1 - 1000 - 300 - 258, 1)});
     },
     65536, gdeflate_ok, repeat('x', 65536)},
    {"several_blocks_share_the_lanes",
     [](tile_writer_t& w) {
       // Each block starts again at lane 0, while bits left over in a lane carry on into the next
       // block. The empty stored block puts two headers behind each other with no data between
       // them.
       put_stored_block(w, false, {}, 0);
       put_fixed_block(w, false, {lit('q'), match(3, 1)});
       put_stored_block(w, false, bytes_t(40, 'r'), 40);
       put_fixed_block(w, true, {lit('z')});
     },
     45, gdeflate_ok, "qqqq" + repeat('r', 40) + "z"},
    {"dynamic_block",
     [](tile_writer_t& w) {
       // Distance symbols 0 and 1 mean the distances 1 and 2, one bit each. After abcd the match
       // of 3 at distance 2 copies c, d and then the c it has just written.
       const code_t litlen = small_litlen(), dist = canonical({1, 1});
       put_dynamic_header(w, true, litlen, dist, plain_codelen_code());
       put_symbols(w, litlen, dist, {lit('a'), lit('b'), lit('c'), lit('d'), match(3, 2), lit('a')});
     },
     8, gdeflate_ok, "abcdcdca"},
    {"dynamic_block_with_repeats_across_both_codes_and_past_their_end",
     [](tile_writer_t& w) {
       // a=2 b=3 c=3 256=2 257=2, distances 0-3 of 2 bits; the last repeat
       // runs from 257 into the distance code and one length past its end.
       std::vector<uint8_t> l(258, 0);
       l['a'] = 2;
       l['b'] = 3;
       l['c'] = 3;
       l[256] = 2;
       l[257] = 2;
       const code_t litlen = canonical(l), dist = canonical({2, 2, 2, 2});
       // The items below use 2, 3, 16 and 18. The symbols 0, 1, 4 and 17 get codes just to make up
       // the eight.
       std::vector<uint8_t> cl(19, 0);
       for (int sym : {0, 1, 2, 3, 4, 16, 17, 18}) cl[sym] = 3;  // 8 codes of 3 bits: complete
       // 97 zeros lead up to 'a', 138 and 18 more cover 100 to 255, and 256 gets a 2. The 6 copies
       // of it then go to 257, to the four distance symbols and to one place behind the 262
       // lengths.
       put_dynamic_header(w, true, litlen, dist, canonical(cl),
                          {{18, 97 - 11}, {2, 0}, {3, 0}, {3, 0}, {18, 138 - 11}, {18, 18 - 11}, {2, 0}, {16, 6 - 3}});
       put_symbols(w, litlen, dist, {lit('b'), match(3, 1)});
     },
     4, gdeflate_ok, "bbbb"},
    {"single_one_bit_distance_code",
     [](tile_writer_t& w) {
       const code_t litlen = small_litlen();
       // A lone 1-bit code uses half of the code space and is still valid. Symbol 2 means distance
       // 3, so the match repeats abc.
       std::vector<uint8_t> d(3, 0);
       d[2] = 1;  // distance symbol 2 alone: both 1-bit values mean it
       const code_t dist = canonical(d);
       put_dynamic_header(w, true, litlen, dist, plain_codelen_code());
       put_symbols(w, litlen, dist, {lit('a'), lit('b'), lit('c'), match(3, 3)});
     },
     6, gdeflate_ok, "abcabc"},
    {"block_type_3", [](tile_writer_t& w) { put_header(w, true, 3); }, 16, gdeflate_bad_data, ""},
    {"match_before_the_output_start", [](tile_writer_t& w) { put_fixed_block(w, true, {lit('a'), match(3, 2)}); }, 16,
     gdeflate_bad_data, ""},
    {"literal_beyond_the_output_space",
     [](tile_writer_t& w) { put_fixed_block(w, true, {lit('a'), lit('b'), lit('c')}); }, 2, gdeflate_output_exhausted, ""},
    {"match_beyond_the_output_space", [](tile_writer_t& w) { put_fixed_block(w, true, {lit('a'), match(9, 1)}); }, 9,
     gdeflate_output_exhausted, ""},
    {"stored_block_beyond_the_output_space",
     [](tile_writer_t& w) { put_stored_block(w, true, bytes_t(20, 's'), 20); }, 19, gdeflate_output_exhausted, ""},
    {"stored_block_longer_than_the_input",
     [](tile_writer_t& w) { put_stored_block(w, true, bytes_t(20, 's'), 4000); }, 8000, gdeflate_bad_data, ""},
    {"tile_cut_short", [](tile_writer_t& w) { put_fixed_block(w, true, {lit('a'), lit('b')}); }, 2, gdeflate_bad_data,
     "", 1},
    {"tile_without_its_first_words", [](tile_writer_t&) {}, 16, gdeflate_bad_data, "", 1},
    {"repeat_as_the_first_code_length",
     [](tile_writer_t& w) {
       // Valid but for the repeat standing for the first three lengths (all 0).
       const code_t litlen = small_litlen(), dist = canonical({1, 1});
       // Symbol 16 copies the length before it three times, and at the first position there is
       // none.
       std::vector<cl_item_t> items = {{16, 0}};
       for (size_t s = 3; s < litlen.lengths.size(); ++s) items.push_back({litlen.lengths[s], 0});
       for (uint8_t l : dist.lengths) items.push_back({l, 0});
       put_dynamic_header(w, true, litlen, dist, plain_codelen_code(), items);
       put_symbols(w, litlen, dist, {lit('a')});
     },
     16, gdeflate_bad_data, ""},
    {"over_subscribed_code_length_code",
     [](tile_writer_t& w) {
       code_t codelen = plain_codelen_code();
       // The code is full at 32/32 already, so one more 5-bit length makes it 33/32.
       codelen.lengths[17] = 5;
       put_dynamic_header(w, true, small_litlen(), canonical({1, 1}), codelen, {{0, 0}});
     },
     16, gdeflate_bad_data, ""},
    {"incomplete_literal_length_code",
     [](tile_writer_t& w) {
       code_t litlen = small_litlen();
       // Without 'd' the lengths cover 7/8 of the code space.
       litlen.lengths['d'] = 0;
       put_dynamic_header(w, true, litlen, canonical({1, 1}), plain_codelen_code());
     },
     16, gdeflate_bad_data, ""},
    {"match_with_an_empty_distance_code",
     [](tile_writer_t& w) {
       const code_t litlen = small_litlen();
       // The table builder accepts a code without symbols, so the failure has to come from the
       // match that needs a distance.
       const code_t dist = canonical({0, 0});
       put_dynamic_header(w, true, litlen, dist, plain_codelen_code());
       // The distance bits are whatever follows; no symbol can match.
       put_symbols(w, litlen, canonical({1, 1}), {lit('a'), match(3, 1)});
     },
     16, gdeflate_bad_data, ""},
};

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(crafted, gdeflate_tile_case_test, testing::ValuesIn(tile_cases),
                         [](const testing::TestParamInfo<tile_case_t>& info) { return std::string(info.param.name); });

TEST(gdeflate_decode_tile, result_codes_follow_the_counts_asked_for) {
  const bytes_t stream = read_fixture("fixed_huffman.gdf");
  const bytes_t original = read_fixture("fixed_huffman.bin");
  // The tile starts behind the 8-byte header and a table of one entry, at byte 12. With a single
  // tile that entry is its size.
  const uint8_t* tile = stream.data() + 12;
  const uint64_t tile_size = le32(stream, 8);
  ASSERT_EQ(tile_size, 208u);
  auto state = fresh_state();
  bytes_t out(64);
  uint64_t consumed = 0, produced = 0;

  // Without a place for the produced count the output has to be filled exactly: room for 49 bytes
  // succeeds, room for 64 does not.
  EXPECT_EQ(gdeflate_decode_tile(state.get(), tile, tile_size, out.data(), 49, nullptr, nullptr), gdeflate_ok);
  EXPECT_EQ(bytes_t(out.begin(), out.begin() + 49), original);
  // The consumed count is written even though the output was not filled.
  EXPECT_EQ(gdeflate_decode_tile(state.get(), tile, tile_size, out.data(), 64, &consumed, nullptr),
            gdeflate_output_not_filled);
  EXPECT_EQ(consumed, 208u);
  // Asking for the produced count turns the same short output into a success.
  EXPECT_EQ(gdeflate_decode_tile(state.get(), tile, tile_size, out.data(), 64, nullptr, &produced), gdeflate_ok);
  EXPECT_EQ(produced, 49u);
  EXPECT_EQ(gdeflate_decode_tile(state.get(), tile, tile_size, out.data(), 48, nullptr, &produced),
            gdeflate_output_exhausted);
}

TEST(gdeflate_decode_tile, every_reference_tile_is_read_to_its_last_word) {
  for (const char* name : {"one_byte", "short_text", "pattern_10k", "random_100k", "mixed_200k", "stored_level0",
                           "fixed_huffman", "long_distance"}) {
    SCOPED_TRACE(name);
    const bytes_t stream = read_fixture(std::string(name) + ".gdf");
    const bytes_t original = read_fixture(std::string(name) + ".bin");
    const uint32_t tiles = stream[2] | stream[3] << 8;
    const size_t data = 8 + 4 * size_t(tiles);
    auto state = fresh_state();
    for (uint32_t i = 0; i < tiles; ++i) {
      // Table entry 0 holds the last tile's size, since tile 0's offset is 0 anyway. The other
      // entries are offsets from the end of the table, so a tile's size is the next offset less
      // its own.
      const uint64_t offset = i == 0 ? 0 : le32(stream, 8 + 4 * i);
      const uint64_t size = i + 1 < tiles ? le32(stream, 8 + 4 * (i + 1)) - offset : le32(stream, 8);
      bytes_t out(65536);
      uint64_t consumed = 0, produced = 0;
      ASSERT_EQ(gdeflate_decode_tile(state.get(), stream.data() + data + offset, size, out.data(), out.size(),
                                     &consumed, &produced),
                gdeflate_ok);
      EXPECT_EQ(consumed, size);
      ASSERT_EQ(produced, std::min<uint64_t>(65536, original.size() - 65536 * uint64_t(i)));
      EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, original.begin() + 65536 * i));
    }
  }
}

TEST(gdeflate_decode_tile, fixed_and_dynamic_blocks_alternate_in_one_state) {
  // Fixed tables kept in the state must not survive a dynamic block.
  auto state = fresh_state();
  // one_byte and short_text come both before and after fixed_huffman, so tables left over from one
  // tile would spoil a later one.
  for (const char* name : {"one_byte", "short_text", "fixed_huffman", "short_text", "one_byte"}) {
    SCOPED_TRACE(name);
    const bytes_t stream = read_fixture(std::string(name) + ".gdf");
    const bytes_t original = read_fixture(std::string(name) + ".bin");
    bytes_t out(original.size());
    ASSERT_EQ(gdeflate_decode_tile(state.get(), stream.data() + 12, le32(stream, 8), out.data(), out.size(), nullptr,
                                   nullptr),
              gdeflate_ok);
    EXPECT_EQ(out, original);
  }
}

struct table_case_t {
  const char* name;
  std::vector<uint8_t> lengths;
  bool accepted;
};

TEST(gdeflate_build_decode_table, accepts_complete_empty_and_single_one_bit_codes_only) {
  // A code is complete when the shares of its lengths add up to 1: 2, 1, 3, 3 give 1/4 + 1/2 + 1/8
  // + 1/8. The lengths 2, 2 reach 1/2 and 1, 1, 1 reach 3/2. A lone 1-bit code also stops at 1/2
  // but is an exception, as is a code without symbols.
  const table_case_t cases[] = {
      {"complete", {2, 1, 3, 3}, true},
      {"complete_15_bit", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, true},
      {"empty", {0, 0, 0}, true},
      {"single_one_bit", {0, 1, 0}, true},
      {"single_two_bit", {0, 2, 0}, false},
      {"two_of_three_two_bit", {2, 2, 0}, false},
      {"over_subscribed", {1, 1, 1}, false},
      {"length_above_15", {1, 16}, false},
  };
  for (const table_case_t& c : cases) {
    std::vector<uint32_t> table(gdeflate_litlen_table_size);
    EXPECT_EQ(gdeflate_build_decode_table(table.data(), uint32_t(table.size()), gdeflate_litlen_table_bits,
                                          c.lengths.data(), uint32_t(c.lengths.size())),
              c.accepted)
        << c.name;
  }
}

TEST(gdeflate_build_decode_table, worst_case_subtables_fit) {
  // The most subtable space a complete code of 288 symbols can need: as many
  // 5-bit subtables as possible, each below one 10-bit prefix holding the
  // fewest codes that fill it (lengths 11 to 15 and 15 again), and short codes
  // for the rest of the primary table.
  std::vector<uint8_t> lengths;
  // Each round fills one 10-bit prefix: 1/2 + 1/4 + 1/8 + 1/16 + 1/32 + 1/32. 47 rounds make 282
  // symbols, which leaves six for the rest.
  for (int i = 0; i < 47; ++i)
    for (uint8_t l : {11, 12, 13, 14, 15, 15}) lengths.push_back(l);
  const uint32_t rest = 1024 - 47;  // primary entries left, in units of 2^-10
  // A code of 10 - b bits covers 2^b primary entries. 977 is 512 + 256 + 128 + 64 + 16 + 1, so the
  // lengths 1, 2, 3, 4, 6 and 10 complete the code with exactly six symbols.
  for (int b = 9; b >= 0; --b)
    if (rest & (1u << b)) lengths.push_back(uint8_t(10 - b));
  ASSERT_EQ(lengths.size(), 288u);
  std::vector<uint32_t> table(gdeflate_litlen_table_size);
  EXPECT_TRUE(gdeflate_build_decode_table(table.data(), uint32_t(table.size()), gdeflate_litlen_table_bits,
                                          lengths.data(), uint32_t(lengths.size())));
}

}  // namespace
}  // namespace zarun

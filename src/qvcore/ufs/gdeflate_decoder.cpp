// GDeflate tile decoding: DEFLATE blocks (RFC 1951) with the Deflate64 length
// and distance tables, whose fields are spread over 32 lanes.
//
// Every lane is a DEFLATE bit reader of its own. Each piece of a block is read
// in a phase that starts at lane 0; within a phase one step (one field, or one
// symbol with its extra bits) is done by one lane, after which that lane takes
// the tile's next 32-bit word when it holds fewer than 32 bits. The order of
// the words in the tile is exactly the order of these top-ups, so the decoder
// must make them at the same points as the compressor simulated. A lane holds
// at least 32 bits at the start of every step and no step takes more than 31,
// so one top-up per step is enough.
//
// In the symbol phase a length reserves its output range at once and the
// lane reads the matching distance on its next turn, 32 steps later; copies
// are therefore resolved in the order they were reserved and every byte they
// read already holds its final value.
#include "qvcore/ufs/gdeflate_decoder.h"

#include <cstring>

#include "qvcore/bytes/little_endian.h"

namespace zarun {
namespace {

constexpr uint32_t lane_count = 32;

// Table entry: bits 0-7 the bits to consume, bits 8-15 the kind, bits 16-31
// the symbol (kind symbol) or the subtable's first entry (kind link, whose bit
// count is then the subtable's index width).
enum : uint32_t { entry_symbol = 0, entry_link = 1, entry_invalid = 2 };

constexpr uint32_t make_entry(uint32_t kind, uint32_t value, uint32_t bits) { return value << 16 | kind << 8 | bits; }
constexpr uint32_t entry_kind(uint32_t entry) { return (entry >> 8) & 0xFF; }

constexpr uint32_t invalid_entry = make_entry(entry_invalid, 0, 0);
constexpr uint32_t no_symbol = 0xFFFFFFFFu;
constexpr uint32_t max_code_length = 15;
constexpr uint32_t max_litlen_symbols = 288;
constexpr uint32_t max_dist_symbols = 32;

// Lengths of symbols 257 to 287. Deflate64: 285 carries 16 extra bits on base
// 3 (lengths 3 to 65538); 286 and 287 are never written and decode like 285.
constexpr uint16_t length_base[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27, 31,
                                      35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3,   3,   3};
constexpr uint8_t length_extra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                      3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 16, 16};
// Distances of symbols 0 to 31; Deflate64 adds 30 and 31 for distances up to 65536.
constexpr uint32_t dist_base[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t dist_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic block lists its code-length-code lengths.
constexpr uint8_t codelen_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t reverse_bits(uint32_t code, uint32_t length) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < length; ++i) {
    reversed = reversed << 1 | (code & 1u);
    code >>= 1;
  }
  return reversed;
}

struct lane_t {
  uint64_t bits;   // next bit in bit 0; nothing above `count`
  uint32_t count;  // valid bits
};

// The 32 lanes of one tile over its words.
struct tile_reader_t {
  lane_t lanes[lane_count];
  const uint8_t* input;
  uint64_t size;
  uint64_t cursor = 0;  // next word

  // The end-of-step check: a lane holding fewer than 32 bits takes the next
  // word above its bits. False when the tile has no whole word left.
  bool top_up(uint32_t lane) {
    lane_t& l = lanes[lane];
    if (l.count >= 32) return true;
    if (size - cursor < 4) return false;
    l.bits |= uint64_t(load_le32(input + cursor)) << l.count;
    l.count += 32;
    cursor += 4;
    return true;
  }

  // n <= 31 bits, least significant first.
  uint32_t take(uint32_t lane, uint32_t n) {
    lane_t& l = lanes[lane];
    const uint32_t value = uint32_t(l.bits) & ((1u << n) - 1u);
    l.bits >>= n;
    l.count -= n;
    return value;
  }

  // One Huffman-coded symbol, or no_symbol where the code has none.
  uint32_t decode(uint32_t lane, const uint32_t* table, uint32_t primary_bits) {
    lane_t& l = lanes[lane];
    uint32_t entry = table[l.bits & ((1u << primary_bits) - 1u)];
    if (entry_kind(entry) == entry_link) {
      l.bits >>= primary_bits;
      l.count -= primary_bits;
      entry = table[(entry >> 16) + (uint32_t(l.bits) & ((1u << (entry & 0xFF)) - 1u))];
    }
    if (entry_kind(entry) != entry_symbol) return no_symbol;
    l.bits >>= entry & 0xFF;
    l.count -= entry & 0xFF;
    return entry >> 16;
  }

  // Bytes the tile can still deliver: its unread words and the whole bytes
  // buffered in the lanes.
  uint64_t input_left() const {
    uint64_t bits = 0;
    for (const lane_t& l : lanes) bits += l.count;
    return size - cursor + bits / 8;
  }
};

struct tile_output_t {
  uint8_t* data;
  uint64_t space;
  uint64_t position = 0;
};

bool build_fixed_tables(gdeflate_state_t* state) {
  uint8_t lengths[max_litlen_symbols];
  std::memset(lengths, 8, 144);
  std::memset(lengths + 144, 9, 112);
  std::memset(lengths + 256, 7, 24);
  std::memset(lengths + 280, 8, 8);
  if (!gdeflate_build_decode_table(state->litlen_table, gdeflate_litlen_table_size, gdeflate_litlen_table_bits,
                                   lengths, max_litlen_symbols))
    return false;
  std::memset(lengths, 5, max_dist_symbols);
  return gdeflate_build_decode_table(state->dist_table, gdeflate_dist_table_size, gdeflate_dist_table_bits, lengths,
                                     max_dist_symbols);
}

// The code descriptions of a dynamic block, after its header step.
uint32_t read_dynamic_tables(gdeflate_state_t* state, tile_reader_t& reader, uint32_t litlen_count,
                             uint32_t dist_count, uint32_t codelen_count) {
  uint8_t codelen_lengths[19] = {};
  for (uint32_t i = 0; i < codelen_count; ++i) {
    codelen_lengths[codelen_order[i]] = uint8_t(reader.take(i, 3));
    if (!reader.top_up(i)) return gdeflate_bad_data;
  }
  if (!gdeflate_build_decode_table(state->codelen_table, gdeflate_codelen_table_size, gdeflate_codelen_table_bits,
                                   codelen_lengths, 19))
    return gdeflate_bad_data;

  // One run of lengths covers both codes; the k-th item is read by lane k mod
  // 32. A repeat running past the end is cut, as the reference decoder does.
  uint8_t lengths[max_litlen_symbols + max_dist_symbols];
  const uint32_t total = litlen_count + dist_count;
  uint32_t known = 0;
  for (uint32_t item = 0; known < total; ++item) {
    const uint32_t lane = item % lane_count;
    const uint32_t symbol = reader.decode(lane, state->codelen_table, gdeflate_codelen_table_bits);
    if (symbol == no_symbol) return gdeflate_bad_data;
    if (symbol < 16) {
      lengths[known++] = uint8_t(symbol);
    } else {
      uint8_t value = 0;
      uint32_t repeat;
      if (symbol == 16) {
        if (known == 0) return gdeflate_bad_data;
        value = lengths[known - 1];
        repeat = 3 + reader.take(lane, 2);
      } else if (symbol == 17) {
        repeat = 3 + reader.take(lane, 3);
      } else {
        repeat = 11 + reader.take(lane, 7);
      }
      for (; repeat > 0 && known < total; --repeat) lengths[known++] = value;
    }
    if (!reader.top_up(lane)) return gdeflate_bad_data;
  }

  // The tables are about to change: whatever they held is gone.
  state->fixed_tables_built = false;
  if (!gdeflate_build_decode_table(state->litlen_table, gdeflate_litlen_table_size, gdeflate_litlen_table_bits,
                                   lengths, litlen_count) ||
      !gdeflate_build_decode_table(state->dist_table, gdeflate_dist_table_size, gdeflate_dist_table_bits,
                                   lengths + litlen_count, dist_count))
    return gdeflate_bad_data;
  return gdeflate_ok;
}

// Stored block after its header step: LEN in lane 0, then byte j in lane j mod 32.
uint32_t read_stored_block(tile_reader_t& reader, tile_output_t& out) {
  const uint32_t length = reader.take(0, 16);
  if (!reader.top_up(0)) return gdeflate_bad_data;
  if (length > out.space - out.position) return gdeflate_output_exhausted;
  if (length > reader.input_left()) return gdeflate_bad_data;
  uint8_t* to = out.data + out.position;
  for (uint32_t j = 0; j < length; ++j) {
    const uint32_t lane = j % lane_count;
    to[j] = uint8_t(reader.take(lane, 8));
    if (!reader.top_up(lane)) return gdeflate_bad_data;
  }
  out.position += length;
  return gdeflate_ok;
}

// The symbol phase of a fixed- or dynamic-code block.
uint32_t read_symbols(const gdeflate_state_t* state, tile_reader_t& reader, tile_output_t& out) {
  // A lane's reserved copy: output offset and length (0 = none).
  uint64_t copy_to[lane_count];
  uint32_t copy_length[lane_count] = {};

  const uint32_t* litlen_table = state->litlen_table;
  const uint32_t* dist_table = state->dist_table;
  uint8_t* const data = out.data;
  const uint64_t space = out.space;
  uint64_t position = out.position;

  // Reads the lane's distance and fills its reserved range, byte by byte in
  // increasing order where source and destination overlap.
  auto resolve_copy = [&](uint32_t lane) -> bool {
    const uint32_t symbol = reader.decode(lane, dist_table, gdeflate_dist_table_bits);
    if (symbol == no_symbol) return false;
    const uint32_t distance = dist_base[symbol] + reader.take(lane, dist_extra[symbol]);
    const uint64_t to = copy_to[lane];
    const uint32_t length = copy_length[lane];
    copy_length[lane] = 0;
    if (distance > to) return false;
    uint8_t* dst = data + to;
    const uint8_t* src = dst - distance;
    if (distance >= length) {
      std::memcpy(dst, src, length);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (uint32_t t = 0; t < length; ++t) dst[t] = src[t];
    }
    return true;
  };

  uint32_t lane = 0;
  uint32_t end_lane;
  for (;;) {
    if (copy_length[lane] != 0) {
      if (!resolve_copy(lane)) {
        out.position = position;
        return gdeflate_bad_data;
      }
    } else {
      const uint32_t symbol = reader.decode(lane, litlen_table, gdeflate_litlen_table_bits);
      if (symbol < 256) {
        if (position >= space) {
          out.position = position;
          return gdeflate_output_exhausted;
        }
        data[position++] = uint8_t(symbol);
      } else if (symbol == 256) {
        if (!reader.top_up(lane)) {
          out.position = position;
          return gdeflate_bad_data;
        }
        end_lane = lane;
        break;
      } else if (symbol == no_symbol) {
        out.position = position;
        return gdeflate_bad_data;
      } else {
        const uint32_t index = symbol - 257;
        const uint32_t length = length_base[index] + reader.take(lane, length_extra[index]);
        if (length > space - position) {
          out.position = position;
          return gdeflate_output_exhausted;
        }
        copy_to[lane] = position;
        copy_length[lane] = length;
        position += length;
      }
    }
    if (!reader.top_up(lane)) {
      out.position = position;
      return gdeflate_bad_data;
    }
    lane = (lane + 1) % lane_count;
  }

  // The last round: the other lanes resolve what they still hold, in turn.
  out.position = position;
  for (uint32_t i = 1; i < lane_count; ++i) {
    const uint32_t l = (end_lane + i) % lane_count;
    if (copy_length[l] == 0) continue;
    if (!resolve_copy(l) || !reader.top_up(l)) return gdeflate_bad_data;
  }
  return gdeflate_ok;
}

uint32_t decode_blocks(gdeflate_state_t* state, tile_reader_t& reader, tile_output_t& out) {
  for (uint32_t lane = 0; lane < lane_count; ++lane) {
    reader.lanes[lane] = {0, 0};
    if (!reader.top_up(lane)) return gdeflate_bad_data;
  }
  for (;;) {
    const uint32_t final_block = reader.take(0, 1);
    const uint32_t type = reader.take(0, 2);
    uint32_t litlen_count = 0, dist_count = 0, codelen_count = 0;
    if (type == 2) {
      litlen_count = reader.take(0, 5) + 257;
      dist_count = reader.take(0, 5) + 1;
      codelen_count = reader.take(0, 4) + 4;
    }
    if (!reader.top_up(0)) return gdeflate_bad_data;

    uint32_t result;
    if (type == 0) {
      result = read_stored_block(reader, out);
    } else if (type == 3) {
      result = gdeflate_bad_data;
    } else {
      if (type == 2) {
        result = read_dynamic_tables(state, reader, litlen_count, dist_count, codelen_count);
      } else if (!state->fixed_tables_built) {
        result = build_fixed_tables(state) ? gdeflate_ok : gdeflate_bad_data;
        state->fixed_tables_built = result == gdeflate_ok;
      } else {
        result = gdeflate_ok;
      }
      if (result == gdeflate_ok) result = read_symbols(state, reader, out);
    }
    if (result != gdeflate_ok || final_block) return result;
  }
}

}  // namespace

bool gdeflate_build_decode_table(uint32_t* table, uint32_t capacity, uint32_t primary_bits, const uint8_t* lengths,
                                 uint32_t symbol_count) {
  if (primary_bits == 0 || primary_bits > gdeflate_litlen_table_bits || capacity < (1u << primary_bits) ||
      symbol_count > max_litlen_symbols)
    return false;
  uint32_t count[max_code_length + 1] = {};
  for (uint32_t s = 0; s < symbol_count; ++s) {
    if (lengths[s] > max_code_length) return false;
    ++count[lengths[s]];
  }
  int32_t left = 1;  // unused codewords at the current length
  for (uint32_t len = 1; len <= max_code_length; ++len) {
    left = left * 2 - int32_t(count[len]);
    if (left < 0) return false;  // over-subscribed
  }

  const uint32_t primary = 1u << primary_bits;
  const uint32_t used = symbol_count - count[0];
  if (left > 0) {
    // Incomplete codes: only the empty one and a single 1-bit codeword.
    uint32_t fill = invalid_entry;
    if (used == 1 && count[1] == 1) {
      uint32_t symbol = 0;
      while (lengths[symbol] == 0) ++symbol;
      fill = make_entry(entry_symbol, symbol, 1);
    } else if (used != 0) {
      return false;
    }
    for (uint32_t i = 0; i < primary; ++i) table[i] = fill;
    return true;
  }

  // Canonical codes: shorter codes first, then by symbol.
  uint32_t next_code[max_code_length + 1];
  uint32_t code = 0;
  next_code[0] = 0;
  for (uint32_t len = 1; len <= max_code_length; ++len) {
    code = (code + (len == 1 ? 0 : count[len - 1])) << 1;
    next_code[len] = code;
  }
  // Codes are sent from their most significant bit and lanes give out bits
  // from the low end, so tables are indexed by the reversed code.
  uint16_t reversed[max_litlen_symbols];
  uint8_t longest_below[1u << gdeflate_litlen_table_bits] = {};
  for (uint32_t s = 0; s < symbol_count; ++s) {
    const uint32_t len = lengths[s];
    if (len == 0) continue;
    reversed[s] = uint16_t(reverse_bits(next_code[len]++, len));
    if (len > primary_bits) {
      uint8_t& longest = longest_below[reversed[s] & (primary - 1)];
      if (len > longest) longest = uint8_t(len);
    }
  }

  for (uint32_t i = 0; i < primary; ++i) table[i] = invalid_entry;
  uint32_t next_subtable = primary;
  for (uint32_t i = 0; i < primary; ++i) {
    if (longest_below[i] == 0) continue;
    const uint32_t sub_bits = longest_below[i] - primary_bits;
    if (next_subtable + (1u << sub_bits) > capacity) return false;
    table[i] = make_entry(entry_link, next_subtable, sub_bits);
    next_subtable += 1u << sub_bits;
  }

  for (uint32_t s = 0; s < symbol_count; ++s) {
    const uint32_t len = lengths[s];
    if (len == 0) continue;
    const uint32_t rev = reversed[s];
    if (len <= primary_bits) {
      for (uint32_t i = rev; i < primary; i += 1u << len) table[i] = make_entry(entry_symbol, s, len);
    } else {
      const uint32_t link = table[rev & (primary - 1)];
      const uint32_t base = link >> 16;
      const uint32_t sub_size = 1u << (link & 0xFF);
      const uint32_t sub_len = len - primary_bits;
      for (uint32_t i = rev >> primary_bits; i < sub_size; i += 1u << sub_len)
        table[base + i] = make_entry(entry_symbol, s, sub_len);
    }
  }
  return true;
}

uint32_t gdeflate_decode_tile(gdeflate_state_t* state, const uint8_t* input, uint64_t input_size, uint8_t* output,
                              uint64_t output_space, uint64_t* consumed, uint64_t* produced) {
  tile_reader_t reader;
  reader.input = input;
  reader.size = input_size;
  tile_output_t out{output, output_space};
  uint32_t result = decode_blocks(state, reader, out);
  if (consumed != nullptr) *consumed = reader.cursor;
  if (produced != nullptr) {
    *produced = out.position;
  } else if (result == gdeflate_ok && out.position < output_space) {
    result = gdeflate_output_not_filled;
  }
  return result;
}

}  // namespace zarun

#pragma once
// BC6H's fixed tables: the fourteen modes (named by the value of their mode
// bits), their endpoint and delta widths, and where each endpoint bit lies.

#include <cstdint>

namespace zarun {

// A run of consecutive block bits holding bits first..last of one endpoint
// channel (last < first: the bits are stored from the top down).
struct texkit_bc6h_field_t {
  uint8_t endpoint;  // channel c of endpoint k is 3·k + c (k 0-3, c: R, G, B)
  uint8_t first, last;
};

struct texkit_bc6h_mode_t {
  uint8_t value;          // byte 0 & 3 for modes 0 and 1, byte 0 & 31 otherwise
  uint8_t mode_bits;      // 2 or 5
  uint8_t regions;        // 1 or 2
  bool transformed;       // E1-E3 stored as signed differences from E0
  uint8_t endpoint_bits;  // E0's bits per channel (EPB)
  uint8_t delta_bits[3];  // E1-E3's bits per channel (R, G, B)
  const texkit_bc6h_field_t* fields;
  uint32_t field_count;
};

constexpr uint32_t texkit_bc6h_mode_count = 14;
// The modes, one-region modes last.
const texkit_bc6h_mode_t* texkit_bc6h_mode_table();

// The mode of that value; null for the reserved values and for values that
// name no mode.
const texkit_bc6h_mode_t* texkit_bc6h_find_mode(uint32_t value);

}  // namespace zarun

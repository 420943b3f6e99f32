// Fuzz target: curve records from arbitrary bytes, 132 bytes each in the
// layout of the compiled prefab (any trailing bytes ignored), as the prefab
// builder would hand them on: records whose links check_curve_links refuses
// stop there; the others go through compute_curve_intersections, which must
// finish (every walk is bounded, whatever the lengths, cycles and links), and
// give records of existing curves in whole clusters: each cluster's first
// word holds its record count and a kind, the other words are 0. A second run
// gives the same bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "curve_intersections.h"
#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/array.h"
#include "qvcore/messages/messages.h"

namespace {

using namespace zarun;

float load_float(const uint8_t* p) {
  const uint32_t bits = load_le32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

zfb_vec3_t load_vec3(const uint8_t* p) { return {load_float(p), load_float(p + 4), load_float(p + 8)}; }
quat_t load_quat(const uint8_t* p) { return {load_float(p), load_float(p + 4), load_float(p + 8), load_float(p + 12)}; }

zfb_curve_t load_curve(const uint8_t* p) {
  zfb_curve_t curve;
  curve.name = token_t(load_le64(p));
  curve.flags = load_le32(p + 8);
  curve.leads_to_nodes = load_le32(p + 12);
  curve.start = load_vec3(p + 16);
  curve.end = load_vec3(p + 28);
  curve.start_rotation = load_quat(p + 40);
  curve.end_rotation = load_quat(p + 56);
  curve.length = load_float(p + 72);
  for (uint32_t k = 0; k < 4; ++k) {
    curve.next[k] = load_le32(p + 76 + 4 * k);
    curve.previous[k] = load_le32(p + 92 + 4 * k);
  }
  curve.next_count = load_le32(p + 108);
  curve.previous_count = load_le32(p + 112);
  curve.semaphore_id = load_le32(p + 116);
  curve.traffic_rule = token_t(load_le64(p + 120));
  curve.nav_node = load_le32(p + 128);
  return curve;
}

class message_checker_t final : public message_handler_t {
 public:
  void handle(const message_t& msg) override {
    if (msg.level != msg_level_error || std::strncmp(msg.c_str(), "[prefab] Curve ", 15) != 0) __builtin_trap();
  }
};

void check_clusters(const array_t<zfb_intersection_t>& out, uint64_t curve_count) {
  for (uint64_t k = 0; k < out.size();) {
    const uint32_t word = out[k].cluster;
    const uint32_t count = (word >> 4) & 0xFFF;
    const uint32_t kind = word & ~0xFFF0u;
    if (count == 0 || k + count > out.size()) __builtin_trap();
    if (kind != 0 && kind != intersection_split && kind != intersection_join && kind != intersection_near_parallel) {
      __builtin_trap();
    }
    for (uint64_t i = k; i < k + count; ++i) {
      if (out[i].curve >= curve_count) __builtin_trap();
      if (i > k && out[i].cluster != 0) __builtin_trap();
    }
    k += count;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static message_checker_t* checker = [] {
    if (!msg_dispatcher_exists()) msg_dispatcher_create();
    if (std::getenv("ZARUN_FUZZ_VERBOSE") != nullptr) console_message_handler_install();
    auto* c = new message_checker_t;
    register_message_handler(c);
    return c;
  }();
  (void)checker;

  array_dyn_t<zfb_curve_t> curves;
  for (size_t at = 0; at + zfb_curve_size <= size; at += zfb_curve_size) curves.append(load_curve(data + at));
  if (!check_curve_links(curves)) return 0;

  array_dyn_t<zfb_intersection_t> out, again;
  if (!compute_curve_intersections(out, curves)) __builtin_trap();
  check_clusters(out, curves.size());
  if (!compute_curve_intersections(again, curves)) __builtin_trap();
  if (again.size() != out.size()) __builtin_trap();
  for (uint64_t k = 0; k < out.size(); ++k) {
    if (std::memcmp(&out[k], &again[k], sizeof out[k]) != 0) __builtin_trap();
  }
  return 0;
}

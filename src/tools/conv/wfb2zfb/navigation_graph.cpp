#include "navigation_graph.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "curve_geometry.h"
#include "qvcore/messages/messages.h"

namespace zarun {
namespace {

// Only bits 0 to 5 of a leads-to mask name nodes; bits 6 and 7 mark a curve
// that leads somewhere without naming the node.
constexpr uint32_t mask_walk_bits = 0xFF;
constexpr uint32_t mask_node_bits = 0x3F;

// One walk in progress: where it stands, the navigation node its connection
// starts at, the curves of that connection so far, and where its own entries
// of the shared path begin (the entries below belong to the walks it
// branched from).
struct walk_t {
  uint32_t curve = 0;
  uint32_t source = 0;
  uint32_t curve_count = 0;
  uint32_t curves[zfb_nav_max_curves] = {};
  uint64_t path_base = 0;
};

walk_t start_walk(uint32_t curve, uint32_t source, uint64_t path_base) {
  walk_t w;
  w.curve = curve;
  w.source = source;
  w.curve_count = 1;
  w.curves[0] = curve;
  w.path_base = path_base;
  return w;
}

class graph_builder_t {
 public:
  graph_builder_t(array_dyn_t<prefab_navigational_node_t>& nav_nodes, array_dyn_t<uint32_t>& curve_nav_nodes,
                  const array_t<zfb_node_t>& nodes, const array_t<zfb_curve_t>& curves)
      : nav_nodes_(nav_nodes), curve_nav_nodes_(curve_nav_nodes), nodes_(nodes), curves_(curves) {}

  bool build() {
    nav_nodes_.clear();
    const uint64_t node_count = nodes_.size();
    if (node_count > nav_max_nodes) return out_of_nodes();
    if (!nav_nodes_.reserve(node_count)) return false;
    for (uint64_t i = 0; i < node_count; ++i) {
      prefab_navigational_node_t node;
      node.index = static_cast<uint32_t>(i);
      nav_nodes_.append(node);
    }
    curve_nav_nodes_.clear();
    if (!curve_nav_nodes_.append_n(curves_.size(), zfb_none)) return false;
    if (!entered_.append_n(curves_.size(), 0)) return false;
    length_ = 0;
    for (uint64_t i = 0; i < node_count; ++i) {
      for (uint32_t lane : nodes_[i].input_lanes) {
        if (lane == zfb_none) continue;
        if (walks_.append(start_walk(lane, static_cast<uint32_t>(i), path_.size())) == nullptr) return false;
        if (!walk_all()) return false;
      }
    }
    return true;
  }

 private:
  bool out_of_nodes() {
    msg_error("Out of navigation_nodes entries, too many nodes");
    return false;
  }

  // Ends the walk on top: its own entries leave the path, and the next walk
  // starts a connection from nothing.
  void drop_walk() {
    const uint64_t base = walks_[walks_.size() - 1].path_base;
    while (path_.size() > base) {
      const uint32_t curve = path_[path_.size() - 1];
      --entered_[curve];
      path_.resize(path_.size() - 1);
    }
    walks_.resize(walks_.size() - 1);
    length_ = 0;
  }

  // Gives every curve of the walk's connection that no connection covered
  // before the navigation node it leads to.
  void assign_curves(const walk_t& w, uint32_t nav_node) {
    for (uint32_t k = 0; k < w.curve_count; ++k) {
      uint32_t& entry = curve_nav_nodes_[w.curves[k]];
      if (entry == zfb_none) entry = nav_node;
    }
  }

  bool register_at_source(const walk_t& w, uint32_t target) {
    if (nav_nodes_[w.source].register_connection(target, length_, w.curves, w.curve_count)) return true;
    msg_error("Unable to register outgoing node");
    return false;
  }

  bool walk_all() {
    const uint64_t curve_count = curves_.size();
    while (!walks_.empty()) {
      walk_t& w = walks_[walks_.size() - 1];
      const uint32_t cur = w.curve;
      if (cur >= curve_count) {
        msg_error("Encountered invalid index of nav curve %u >= %zu", cur, static_cast<size_t>(curve_count));
        return false;
      }
      if (entered_[cur] != 0) {
        drop_walk();
        continue;
      }
      if (path_.append(cur) == nullptr) return false;
      ++entered_[cur];
      const zfb_curve_t& curve = curves_[cur];
      const float chord = std::sqrt(vec3_distance_squared(curve.end, curve.start));
      length_ += curve.length > chord ? curve.length : chord;

      const uint32_t mask = curve.leads_to_nodes & mask_walk_bits;
      if (mask == 0) {
        drop_walk();
        continue;
      }
      const uint32_t next_count = curve.next_count < 4 ? curve.next_count : 4;
      if (next_count == 0) {
        if (std::popcount(mask) > 1) {
          msg_error("A final curve %u leads to more than one node", cur);
          return false;
        }
        const uint32_t named = mask & mask_node_bits;
        const uint32_t target = named == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(named));
        if (target >= nodes_.size()) {
          msg_error("[prefab] A final curve %u leads to node %u, but the prefab has %u nodes", cur, target,
                    static_cast<uint32_t>(nodes_.size()));
          return false;
        }
        if (!register_at_source(w, target)) return false;
        assign_curves(w, target);
        drop_walk();
        continue;
      }
      if (next_count == 1 && w.curve_count < zfb_nav_max_curves) {
        w.curve = curve.next[0];
        w.curves[w.curve_count++] = curve.next[0];
        continue;
      }
      // A branch, or a connection full of curves: a navigation node at the
      // end of this curve.
      if (nav_nodes_.size() >= nav_max_nodes) return out_of_nodes();
      const uint32_t n = static_cast<uint32_t>(nav_nodes_.size());
      if (!nav_nodes_.append_default(1)) return out_of_nodes();
      prefab_navigational_node_t& node = nav_nodes_[n];
      node.at_curve_end = true;
      node.index = cur;
      if (!register_at_source(w, n)) return false;
      length_ = 0;
      assign_curves(w, n);
      w = start_walk(curve.next[0], n, w.path_base);
      // The other branches are walked first, the last one pushed first of
      // all; each starts from the path as it is now.
      const uint64_t branch_base = path_.size();
      for (uint32_t k = 1; k < next_count; ++k) {
        if (walks_.append(start_walk(curve.next[k], n, branch_base)) == nullptr) return false;
      }
    }
    return true;
  }

  array_dyn_t<prefab_navigational_node_t>& nav_nodes_;
  array_dyn_t<uint32_t>& curve_nav_nodes_;
  const array_t<zfb_node_t>& nodes_;
  const array_t<zfb_curve_t>& curves_;
  array_dyn_t<walk_t> walks_;       // the stack of walks in progress
  array_dyn_t<uint32_t> path_;      // the curves entered by the walk on top and those it branched from
  array_dyn_t<uint32_t> entered_;   // per curve: how often it stands in the path (0 or 1)
  float length_ = 0;                // the running length of the connection being built
};

}  // namespace

bool prefab_navigational_node_t::register_connection(uint32_t target, float length, const uint32_t* curves,
                                                     uint32_t curve_count) {
  if (curve_count > zfb_nav_max_curves) curve_count = zfb_nav_max_curves;
  prefab_node_connection_t* connection = nullptr;
  for (uint32_t j = 0; j < connection_count; ++j) {
    if (connections[j].target != target) continue;
    // Kept unless the new length is strictly less; a comparison with a
    // length that is not a number replaces too.
    if (length >= connections[j].length) return true;
    connection = &connections[j];
    break;
  }
  if (connection == nullptr) {
    if (connection_count >= zfb_nav_max_connections) return false;
    connection = &connections[connection_count++];
    connection->target = target;
  }
  connection->length = length;
  connection->curve_count = curve_count;
  std::memcpy(connection->curves, curves, curve_count * sizeof(uint32_t));
  return true;
}

bool generate_navigation_nodes(array_dyn_t<prefab_navigational_node_t>& nav_nodes,
                               array_dyn_t<uint32_t>& curve_nav_nodes, const array_t<zfb_node_t>& nodes,
                               const array_t<zfb_curve_t>& curves) {
  return graph_builder_t(nav_nodes, curve_nav_nodes, nodes, curves).build();
}

bool pack_navigation_nodes(array_t<zfb_nav_node_t>& out, const array_t<prefab_navigational_node_t>& nav_nodes) {
  const uint64_t count = out.size() < nav_nodes.size() ? out.size() : nav_nodes.size();
  for (uint64_t i = 0; i < count; ++i) {
    const prefab_navigational_node_t& node = nav_nodes[i];
    zfb_nav_node_t& packed = out[i];
    packed = zfb_nav_node_t{};
    packed.kind = node.at_curve_end ? 1 : 0;
    packed.index = static_cast<uint16_t>(node.index);
    packed.connection_count = static_cast<uint8_t>(node.connection_count);
    for (uint32_t j = 0; j < node.connection_count; ++j) {
      const prefab_node_connection_t& connection = node.connections[j];
      zfb_nav_connection_t& c = packed.connections[j];
      c.target = static_cast<uint16_t>(connection.target);
      c.length = connection.length;
      c.curve_count = static_cast<uint8_t>(connection.curve_count);
      for (uint32_t k = 0; k < zfb_nav_max_curves; ++k) {
        c.curves[k] = k < connection.curve_count ? static_cast<uint16_t>(connection.curves[k]) : 0xFFFF;
      }
    }
  }
  return true;
}

}  // namespace zarun

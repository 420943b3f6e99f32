/*
 * Writes prefab texts for tests and parses them. Each adding method of prefab_text_t appends one
 * paragraph to a string and raises the matching counter; text() then puts the header, the global
 * record built from those counters, the nodes and the other paragraphs together. parse_prefab
 * reads such a text through an in-memory file and hands back the root, so a test can go from a few
 * calls to a parsed prefab without a file on disk.
 */
#pragma once
// Test support: prefab texts put together paragraph by paragraph, with the
// global record counting what was added unless a count is set, and their
// parse into a prefab root.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wfb_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun::test {

// std::to_string writes six decimals, so {1, 0} gives "( 1.000000 0.000000 )" and anything finer
// than a millionth is lost.
inline std::string floats_text(std::initializer_list<float> values) {
  std::string text = "(";
  for (float v : values) text += " " + std::to_string(v);
  return text + " )";
}

// Writes exactly `count` numbers: missing ones become -1 and surplus ones are dropped. {3} with a
// count of 4 gives "( 3 -1 -1 -1 )".
inline std::string integers_text(const std::vector<int64_t>& values, size_t count) {
  std::string text = "(";
  for (size_t i = 0; i < count; ++i) text += " " + std::to_string(i < values.size() ? values[i] : -1);
  return text + " )";
}

struct prefab_text_t {
  // Counts of the global record; unset: the number of paragraphs added.
  std::optional<uint32_t> node_count, curve_count, sign_count, semaphore_count, spawn_count, map_point_count,
      trigger_count, terrain_point_count, terrain_variant_count;

  // Each terrain entry needs at least three floats, as its first three are read unchecked. The
  // output lanes are written as eight times -1. Terrain points and variants add to the totals for
  // the global record, which therefore sum over all nodes.
  void node(uint32_t index, std::vector<int64_t> input_lanes = {}, std::vector<std::vector<float>> terrain = {},
            std::vector<std::pair<uint32_t, uint32_t>> variants = {}, float x = 0, float z = 0) {
    std::string t = "Node { Index: " + std::to_string(index) + " Position: " + floats_text({x, 0, z}) +
                    " Direction: ( 0.0 0.0 -1.0 ) InputLanes: " + integers_text(input_lanes, 8) +
                    " OutputLanes: " + integers_text({}, 8) + " TerrainPointCount: " + std::to_string(terrain.size());
    if (!variants.empty()) t += " TerrainPointVariantCount: " + std::to_string(variants.size());
    // Without streams the node's brace closes here. Otherwise it stays open, the streams are
    // nested inside it, and the "}" after them closes it. Variants alone still bring the position
    // and normal streams, with no entries in them.
    if (terrain.empty() && variants.empty()) {
      t += " StreamCount: 0 }\n";
    } else {
      // Has to match the streams written below: positions and normals, and the variant blocks if
      // there are any.
      t += " StreamCount: " + std::string(variants.empty() ? "2" : "3") + "\n";
      std::string positions, normals;
      for (size_t i = 0; i < terrain.size(); ++i) {
        positions += " " + std::to_string(i) + " " + floats_text({terrain[i][0], terrain[i][1], terrain[i][2]});
        normals += " " + std::to_string(i) + " ( 0.0 1.0 0.0 )";
      }
      t += "Stream { Format: FLOAT3 Tag: \"_POSITION\"" + positions + " }\n";
      t += "Stream { Format: FLOAT3 Tag: \"_NORMAL\"" + normals + " }\n";
      if (!variants.empty()) {
        t += "Stream { Format: INT2 Tag: \"_VARIANT_BLOCK\"";
        for (size_t i = 0; i < variants.size(); ++i) {
          t += " " + std::to_string(i) + " ( " + std::to_string(variants[i].first) + " " +
               std::to_string(variants[i].second) + " )";
        }
        t += " }\n";
      }
      t += "}\n";
    }
    nodes_text += t;
    ++nodes;
    points += terrain.size();
    variant_total += variants.size();
  }

  // A straight curve along -Z from z0 to z0 - length.
  void curve(uint32_t index, const std::string& name, uint32_t mask, std::vector<int64_t> next = {},
             std::vector<int64_t> previous = {}, float z0 = 0, float length = 10) {
    // Links are written just as given: naming curve 1 in `next` does not make this curve a
    // previous one of curve 1, so a test has to state both sides.
    others += "Curve { Index: " + std::to_string(index) + " Name: \"" + name + "\" Flags: 0 LeadsToNodes: " +
              std::to_string(mask) + " NextCurves: " + integers_text(next, 4) +
              " PrevCurves: " + integers_text(previous, 4) + " Length: " + std::to_string(length) +
              " Bezier { Start { Position: " + floats_text({0, 0, z0}) +
              " Rotation: ( 1.0 0.0 0.0 0.0 ) } End { Position: " + floats_text({0, 0, z0 - length}) +
              " Rotation: ( 1.0 0.0 0.0 0.0 ) } } }\n";
    ++curves;
  }

  void sign(const std::string& name, const std::string& model, const std::string& part = "") {
    // An empty part leaves the attribute out altogether instead of writing an empty string.
    others += "Sign { Name: \"" + name + "\" Position: ( 1.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Model: \"" + model + "\"" +
              (part.empty() ? "" : " Part: \"" + part + "\"") + " }\n";
    ++signs;
  }

  void semaphore(const std::string& profile, const std::string& variant = "", const std::string& model = "") {
    // The variant comes before the model in the parameters but after it in the text; either is
    // left out when empty.
    others += "Semaphore { Position: ( 2.0 0.0 0.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Type: 1 Intervals: ( 1.0 2.0 3.0 ) Cycle: 6.0 Profile: \"" +
              profile + "\"" + (model.empty() ? "" : " ModelOverride: \"" + model + "\"") +
              (variant.empty() ? "" : " SemaphoreVariant: \"" + variant + "\"") + " }\n";
    ++semaphores;
  }

  void spawn_point(float x) {
    others += "SpawnPoint { Name: \"s\" Position: " + floats_text({x, 0, 0}) + " Rotation: ( 1.0 0.0 0.0 0.0 ) Type: 1 }\n";
    ++spawns;
  }

  void map_point(uint32_t index, uint32_t visual, uint32_t nav, std::vector<int64_t> neighbours) {
    // Neighbours are padded to six with -1, so a short list gives a point with unused slots.
    others += "MapPoint { Index: " + std::to_string(index) + " MapVisualFlags: " + std::to_string(visual) +
              " MapNavFlags: " + std::to_string(nav) + " Position: ( 0.0 0.0 0.0 ) Neighbours: " +
              integers_text(neighbours, 6) + " }\n";
    ++map_points;
  }

  void trigger_point(uint32_t index, const std::string& action) {
    others += "TriggerPoint { Index: " + std::to_string(index) + " TriggerId: 1 TriggerAction: \"" + action +
              "\" TriggerRange: 1.0 TriggerResetDelay: 1.0 TriggerResetDist: 1.0 Flags: 0 Position: ( 0.0 0.0 0.0 ) "
              "Neighbours: ( -1 -1 ) }\n";
    ++triggers;
  }

  std::string text() const {
    auto count = [](const std::optional<uint32_t>& set, uint64_t added) {
      // Tests whether a count is set, not its value, so a count set to 0 is written as 0. After
      // two node() calls NodeCount is 2, or 5 if node_count was set to 5, which lets a test make
      // the record disagree with the paragraphs.
      return std::to_string(set ? *set : added);
    };
    // Counters are read at the time of the call, so paragraphs added later show up in the next
    // text only.
    return "Header { FormatVersion: 2 Source: \"t.max\" Type: \"prefab\" Name: \"t\" }\n"
           "Global { NodeCount: " + count(node_count, nodes) +
           " TerrainPointCount: " + count(terrain_point_count, points) +
           " TerrainPointVariantCount: " + count(terrain_variant_count, variant_total) +
           " NavCurveCount: " + count(curve_count, curves) + " SignCount: " + count(sign_count, signs) +
           " SpawnPointCount: " + count(spawn_count, spawns) + " SemaphoreCount: " + count(semaphore_count, semaphores) +
           " MapPointCount: " + count(map_point_count, map_points) +
           " TriggerPointCount: " + count(trigger_count, triggers) + " }\n" + nodes_text + others;
  }

  // Nodes are kept apart from the rest, so they come first in the text whatever the order of the
  // calls.
  std::string nodes_text, others;
  uint64_t nodes = 0, curves = 0, signs = 0, semaphores = 0, spawns = 0, map_points = 0, triggers = 0, points = 0,
           variant_total = 0;
};

// The prefab root of `text`, owned by `owners`; null (and a failed
// expectation) when it does not parse.
inline wfb_t* parse_prefab(const std::string& text, wyn_owner_list_t& owners) {
  // Catches the parser's messages, so that the first one can explain a failed expectation; without
  // a message the text itself is shown.
  message_capture_t capture;
  memory_file_t file("/t.wfb", text);
  const bool parsed = wyn_parse_file(&file, owners, wyn_token_start_prefab);
  // An ASSERT would not compile here, as it returns without a value. The null result lets the
  // caller stop instead.
  EXPECT_TRUE(parsed) << (capture.messages.empty() ? text : capture.messages[0].text);
  // The root is taken from the parser's current roots right after the parse, and only if that
  // succeeded. The caller has to keep `owners` for as long as it uses the pointer.
  return parsed ? wyn_current_roots().wfb : nullptr;
}

}  // namespace zarun::test

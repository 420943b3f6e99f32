/*
 * Test cases fill plain structs, text() writes them out as .wtx and .wcl source, and
 * parsed_collision_t puts both through wyn_parse_file to get a wtx_t and a wcl_t. The paragraph
 * helpers nest from the inside out: attributes go into materials and parts, these into looks and
 * variants, and those into model_text_t. Indices and counts are written as given, without a check,
 * so a case can describe a file that contradicts itself and leave the refusal to the code under
 * test. The parsed roots belong to owner lists inside parsed_collision_t, so results must be
 * copied out before it is destroyed.
 */
#pragma once
// Test support: text models (.wtx) and collision files (.wcl) put together
// paragraph by paragraph, with counts derived from what was added unless
// set, and their parse into the two roots the collision converter reads.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wcl_file.h"
#include "qvcore/formats/wyn/wtx_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun::test {

// Nothing is escaped, so the text must not contain a double quote itself.
inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }

inline std::string string_attribute(const std::string& tag, const std::string& value) {
  return "Attribute { Format: STRING Tag: " + quoted(tag) + " Value: ( " + quoted(value) + " ) }";
}
inline std::string float_attribute(const std::string& tag, float value) {
  // std::to_string writes six decimals, so 3.0f becomes 3.000000 and stays a real even when its
  // value is whole.
  return "Attribute { Format: FLOAT Tag: " + quoted(tag) + " Value: ( " + std::to_string(value) + " ) }";
}

inline std::string material_paragraph(const std::string& alias, const std::vector<std::string>& attributes = {}) {
  std::string text = "Material { Alias: " + quoted(alias) + " Effect: \"zolk.dif\" AttributeCount: " +
                     std::to_string(attributes.size()) + " TextureCount: 0";
  for (const std::string& a : attributes) text += "\n  " + a;
  return text + " }";
}
// A material whose "substance" attribute is `substance` (none when empty).
inline std::string substance_material(const std::string& alias, const std::string& substance = "") {
  // Leaves the attribute out altogether, which is not the same file as one with an empty
  // "substance" string.
  if (substance.empty()) return material_paragraph(alias);
  return material_paragraph(alias, {string_attribute("substance", substance)});
}
// The content stands between triple quotes because it has quotes and line breaks of its own.
inline std::string auto_mat_paragraph(const std::string& alias, uint32_t index, const std::string& content) {
  return "AutoMat { Alias: " + quoted(alias) + " Index: " + std::to_string(index) + " Content: \"\"\"" + content +
         "\"\"\" }";
}
inline std::string look_paragraph(const std::string& name, const std::vector<std::string>& materials) {
  std::string text = "Look { Name: " + quoted(name);
  for (const std::string& m : materials) text += "\n  " + m;
  return text + " }\n";
}
inline std::string part_paragraph(const std::string& name, const std::vector<std::string>& attributes) {
  std::string text = "Part { Name: " + quoted(name) + " AttributeCount: " + std::to_string(attributes.size());
  for (const std::string& a : attributes) text += " " + a;
  return text + " }";
}
// A part the variant shows.
inline std::string shown_part(const std::string& name) {
  // It is the value that shows the part: with "visible" at 0.0, or with no such attribute, a part
  // is not shown.
  return part_paragraph(name, {float_attribute("visible", 1.0f)});
}
inline std::string variant_paragraph(const std::string& name, const std::vector<std::string>& parts) {
  std::string text = "Variant { Name: " + quoted(name);
  for (const std::string& p : parts) text += "\n  " + p;
  return text + " }\n";
}

// Looks and variants are finished text here, so the materials and parts inside them cannot be
// counted. A case with more than one of either has to set material_count or part_count itself.
struct model_text_t {
  std::vector<std::string> looks, variants;  // paragraphs
  uint32_t material_count = 1;
  uint32_t part_count = 1;
  // Setting one makes the header disagree with the content on purpose, such as LookCount 2 over a
  // single look.
  std::optional<uint32_t> look_count, variant_count;  // unset: the paragraphs added

  std::string text() const {
    std::string out = "Header { FormatVersion: 1 Source: \"t\" Type: \"model\" Name: \"t\" }\n";
    out += "Global { LookCount: " + std::to_string(look_count ? *look_count : looks.size()) +
           " VariantCount: " + std::to_string(variant_count ? *variant_count : variants.size()) +
           " PartCount: " + std::to_string(part_count) + " MaterialCount: " + std::to_string(material_count) +
           " }\n";
    for (const std::string& l : looks) out += l;
    for (const std::string& v : variants) out += v;
    return out;
  }
};

// index is the number written into the file and the one a Convex locator names; it need not equal
// the place in the list. material is a position in collision_text_t::materials. Triangles may name
// vertices that do not exist, which is how the refusal of a bad corner is tested.
struct collision_piece_t {
  uint32_t index = 0;
  uint32_t material = 0;
  uint32_t vertex_count = 3;  // at (i, 0, 0)
  std::vector<std::array<uint32_t, 3>> triangles = {{0, 1, 2}};
  std::string position_format = "FLOAT3";  // or "FLOAT4"
  std::string position_tag = "_POSITION";
};

// Both lists hold plain numbers that go into the file as they are, even when they point past the
// end.
struct collision_part_t {
  std::string name;
  std::vector<uint32_t> pieces, locators;
};

// type and shape are written independently, so a caller that changes one to "Convex" must also
// supply a ConvexPiece.
struct collision_locator_t {
  std::string name;
  std::string alias;
  std::string type = "Sphere";
  // `Parameters: ( ... )` or `ConvexPiece: n`.
  std::string shape = "Parameters: ( 0.5 0.0 0.0 0.0 )";
};

struct collision_text_t {
  std::vector<std::string> materials;  // aliases
  std::vector<collision_piece_t> pieces;
  std::vector<collision_part_t> parts;
  std::vector<collision_locator_t> locators;

  std::string text() const {
    // The header carries totals over all pieces: pieces of 3 and 4 vertices with 1 and 2 triangles
    // give VertexCount 7 and TriangleCount 3.
    uint64_t vertices = 0, triangles = 0;
    for (const collision_piece_t& p : pieces) {
      vertices += p.vertex_count;
      triangles += p.triangles.size();
    }
    std::string out = "Header { FormatVersion: 2 Source: \"t\" Type: \"collision\" Name: \"t\" }\n";
    out += "Global { VertexCount: " + std::to_string(vertices) + " TriangleCount: " + std::to_string(triangles) +
           " MaterialCount: " + std::to_string(materials.size()) + " PieceCount: " + std::to_string(pieces.size()) +
           " PartCount: " + std::to_string(parts.size()) + " LocatorCount: " + std::to_string(locators.size()) +
           " }\n";
    for (const std::string& m : materials) out += "Material { Alias: " + quoted(m) + " Effect: \"zolk.dif\" }\n";
    for (const collision_piece_t& p : pieces) {
      out += "Piece { Index: " + std::to_string(p.index) + " Material: " + std::to_string(p.material) +
             " VertexCount: " + std::to_string(p.vertex_count) + " TriangleCount: " +
             std::to_string(p.triangles.size()) + " StreamCount: 1\n  Stream { Format: " + p.position_format +
             " Tag: " + quoted(p.position_tag);
      for (uint32_t i = 0; i < p.vertex_count; ++i) {
        // Vertex i has x = i, so a test that reads a coordinate back knows which vertex it found.
        // FLOAT4 needs a fourth number for the item to match its format.
        out += " " + std::to_string(i) + " ( " + std::to_string(i) + ".0 0.0 0.0" +
               (p.position_format == "FLOAT4" ? " 0.0 )" : " )");
      }
      out += " }\n  Triangles {";
      for (size_t t = 0; t < p.triangles.size(); ++t) {
        out += " " + std::to_string(t) + " ( " + std::to_string(p.triangles[t][0]) + " " +
               std::to_string(p.triangles[t][1]) + " " + std::to_string(p.triangles[t][2]) + " )";
      }
      // Closes Triangles and then the Piece; the Stream was closed above.
      out += " } }\n";
    }
    for (const collision_part_t& p : parts) {
      out += "Part { Name: " + quoted(p.name) + " PieceCount: " + std::to_string(p.pieces.size()) +
             " LocatorCount: " + std::to_string(p.locators.size()) + " Pieces:";
      for (uint32_t i : p.pieces) out += " " + std::to_string(i);
      out += " Locators:";
      for (uint32_t i : p.locators) out += " " + std::to_string(i);
      out += " }\n";
    }
    for (const collision_locator_t& l : locators) {
      // Position, rotation and weight are the same for every locator, and the writer's tests
      // expect exactly these values: 1 2 3, a rotation with w first, and weight 2.0.
      out += "Locator { Name: " + quoted(l.name) +
             " Index: 0 Position: ( 1.0 2.0 3.0 ) Rotation: ( 1.0 0.0 0.0 0.0 ) Alias: " + quoted(l.alias) +
             " Weight: 2.0 Type: " + quoted(l.type) + " " + l.shape + " }\n";
    }
    return out;
  }
};

// Both files parsed; the roots live as long as the object.
class parsed_collision_t {
 public:
  // The collision text is parsed even when the model text failed, so a single run reports the
  // trouble in both.
  parsed_collision_t(const std::string& model_text, const std::string& collision_text) {
    model = parse<wtx_t>("/m/t.wtx", model_text, model_owners_, wyn_token_start_text_model, &wyn_current_roots_t::wtx);
    collision = parse<wcl_t>("/m/t.wcl", collision_text, collision_owners_, wyn_token_start_collision,
                             &wyn_current_roots_t::wcl);
  }
  parsed_collision_t(const model_text_t& m, const collision_text_t& c) : parsed_collision_t(m.text(), c.text()) {}
  // From here on model and collision point at destroyed objects.
  ~parsed_collision_t() {
    collision_owners_.destroy_all();
    model_owners_.destroy_all();
  }
  // A false result has already been recorded as a test failure by parse(), so callers can simply
  // return.
  bool ok() const { return model != nullptr && collision != nullptr; }

  wtx_t* model = nullptr;
  wcl_t* collision = nullptr;

 private:
  // One body serves both file kinds: the pointer to member picks the field of the current roots
  // that the given start token fills. The root is fetched right after its own parse, before
  // another parse can change the current roots.
  template <typename T>
  static T* parse(const char* name, const std::string& text, wyn_owner_list_t& owners, int32_t start,
                  T* wyn_current_roots_t::*root) {
    message_capture_t capture;
    memory_file_t file(name, text);
    if (!wyn_parse_file(&file, owners, start)) {
      // Shows the first captured message, or the source when there is none, followed by the
      // source.
      ADD_FAILURE() << (capture.messages.empty() ? text : capture.messages[0].text) << "\n" << text;
      return nullptr;
    }
    T* parsed = wyn_current_roots().*root;
    // The errors that the tests expect begin with this name, as in "/m/t.wcl: ...".
    parsed->file_name.assign_cstr(name);
    return parsed;
  }

  wyn_owner_list_t model_owners_, collision_owners_;
};

// The error texts reported.
inline std::vector<std::string> error_texts(const message_capture_t& capture) {
  std::vector<std::string> out;
  for (const captured_message_t& m : capture.messages) {
    // Other levels are dropped, so a warning alone does not make a test's list of errors
    // non-empty.
    if (m.level == msg_level_error) out.push_back(m.text);
  }
  return out;
}

}  // namespace zarun::test

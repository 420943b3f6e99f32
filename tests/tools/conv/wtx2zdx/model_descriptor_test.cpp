/*
 * Builds small text models, runs them through write_model_descriptor and checks the binary
 * descriptor that comes out. The fixture's write parses a text, may alter the parsed model, writes
 * it to a memory file and reads the bytes back into descriptor_bytes_t, whose accessors follow the
 * offsets in the header. Two parameterised suites share that path: layout cases must convert and
 * keep the common block layout before their own check runs, while refusal cases must give one
 * error and leave the file empty. The crate model is also compared byte for byte, and written to a
 * file that fails at a chosen write.
 */
#include "model_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "material_output.h"
#include "model_material_support.h"
#include "qvcore/strings/token.h"
#include "support/countdown_file.h"

namespace zarun::test {
namespace {

// The header fields by their index of u32 in the file.
enum : uint32_t {
  // The order must match the file, since an enumerator's value times 4 is its byte offset. There
  // are 16 fields, so the header takes 64 bytes and the look names start at 64. The values offset
  // stands before the attribute record offset here, although the blocks themselves lie the other
  // way round.
  h_version,
  h_slots,
  h_looks,
  h_reserved,
  h_variants,
  h_parts,
  h_attributes,
  h_value_bytes,
  h_string_block_size,
  h_look_names,
  h_variant_names,
  h_part_ranges,
  h_values,
  h_attribute_records,
  h_material_offsets,
  h_string_block,
};

// A descriptor read back field by field.
struct descriptor_bytes_t {
  std::string bytes;

  // A read that would run past the end gives 0 instead of touching foreign memory, so a short file
  // fails a comparison rather than crashing the test. The sum is done in 64 bits and cannot wrap
  // for a 32-bit offset. memcpy is used because the offset need not be aligned for the type.
  uint32_t u32(uint64_t offset) const {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  uint64_t u64(uint64_t offset) const {
    uint64_t v = 0;
    if (offset + 8 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 8);
    return v;
  }
  float f32(uint64_t offset) const {
    float v = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 4);
    return v;
  }
  uint32_t header(uint32_t field) const { return u32(field * 4); }
  // Strings in the file end with a zero byte, and the constructor stops there. An unterminated
  // string stops at the end of the buffer, because c_str adds its own zero. An offset at or past
  // the end gives an empty string.
  std::string text(uint64_t offset) const { return offset < bytes.size() ? std::string(bytes.c_str() + offset) : ""; }
  // The material path of (look, slot).
  std::string material(uint32_t look, uint32_t slot) const {
    // Offsets are stored look by look: with two slots, slot 0 of look 1 is entry 2, which is 8
    // bytes into the block. The entry holds an offset from the start of the file, not from the
    // start of the string block.
    return text(u32(header(h_material_offsets) + 4 * (look * header(h_slots) + slot)));
  }
  // The value block of variant `v`.
  std::string values(uint32_t v) const {
    // Blocks have one common size, so variant 1 of a 12-byte block starts 12 bytes after variant
    // 0. substr throws if the start lies beyond the end of the file.
    return bytes.substr(header(h_values) + v * header(h_value_bytes), header(h_value_bytes));
  }
  // The layout every descriptor has: blocks back to back in file order
  // (the attribute records before the values), the file ending with the
  // string block.
  void expect_consistent() const {
    // For one look, variant, part and slot with the attributes color and label, the blocks start
    // at 64 (looks), 72 (variants), 80 (part ranges), 88 (records), 120 (values), 136 (material
    // offsets) and 140 (strings). The strings take 27 and 8 bytes, so the file ends at 175.
    const uint32_t L = header(h_looks), V = header(h_variants), P = header(h_parts), A = header(h_attributes);
    EXPECT_EQ(header(h_version), 4u);
    EXPECT_EQ(header(h_look_names), 64u);
    EXPECT_EQ(header(h_variant_names), 64 + 8 * L);
    EXPECT_EQ(header(h_part_ranges), header(h_variant_names) + 8 * V);
    EXPECT_EQ(header(h_attribute_records), header(h_part_ranges) + 8 * P);
    // The record block is sized by the attribute count alone: variants share one set of records,
    // and just the values are repeated per variant.
    EXPECT_EQ(header(h_values), header(h_attribute_records) + 16 * A);
    EXPECT_EQ(header(h_material_offsets), header(h_values) + V * header(h_value_bytes));
    EXPECT_EQ(header(h_string_block), header(h_material_offsets) + 4 * L * header(h_slots));
    EXPECT_EQ(bytes.size(), uint64_t{header(h_string_block)} + header(h_string_block_size));
  }
};

// The expected number comes from the same text_to_token conversion, so the tests hold no token
// values of their own. A text that cannot be converted is reported, but the test carries on.
uint64_t token_of(const char* text) {
  token_t token;
  EXPECT_TRUE(text_to_token(token, text)) << text;
  return token.value();
}

// A texture-folder Material paragraph: its slot names "<texture>.mat" and
// no material is generated for it.
std::string folder_material(const std::string& texture = "/material/road/asphalt") {
  return material_paragraph("zolk.dif", {}, {{"texture:texture_base", texture}}, "road");
}

// The inner material text contains plain double quotes, so it is enclosed in triple quotes within
// the AutoMat paragraph.
std::string auto_mat(const std::string& user_material) {
  return "AutoMat { Alias: \"a\" Index: 0 Content: \"\"\"" +
         unit_file("xmat_auto_header : .header {\n effect: \"zolk.dif.spec.tg0\"\n ref_umat_ufs_path: \"" +
                   user_material + "\"\n}\n") +
         "\"\"\" }";
}

// Entries are finished Material or AutoMat paragraphs, copied as they stand. That lets a case mix
// both kinds between looks.
struct look_text_t {
  std::string name;
  std::vector<std::string> entries;
};
struct variant_text_t {
  std::string name;
  std::vector<std::vector<std::string>> parts;  // the Attribute texts of each part
};

// A text model; the global counts are those of the lists unless given.
std::string model_text(const std::vector<look_text_t>& looks, const std::vector<variant_text_t>& variants,
                       int look_count = -1, int variant_count = -1) {
  // A negative count means "use the size of the list"; any other value is written even if it
  // disagrees with the list, which is how the count cases are made. The part and material counts
  // come from the first variant and the first look, with 0 for an empty list, so later ones may
  // differ from the stated count.
  std::string text = "Header { FormatVersion: 1 Source: \"m.mb\" Type: \"model\" Name: \"m\" }\nGlobal { LookCount: " +
                     std::to_string(look_count < 0 ? looks.size() : look_count) +
                     " VariantCount: " + std::to_string(variant_count < 0 ? variants.size() : variant_count) +
                     " PartCount: " + std::to_string(variants.empty() ? 0 : variants[0].parts.size()) +
                     " MaterialCount: " + std::to_string(looks.empty() ? 0 : looks[0].entries.size()) + " }\n";
  for (const look_text_t& look : looks) {
    text += "Look { Name: \"" + look.name + "\"\n";
    for (const std::string& entry : look.entries) text += entry + "\n";
    text += "}\n";
  }
  for (const variant_text_t& variant : variants) {
    text += "Variant { Name: \"" + variant.name + "\"\n";
    for (const std::vector<std::string>& part : variant.parts) {
      text += "Part { Name: \"p\" AttributeCount: " + std::to_string(part.size()) + "\n";
      for (const std::string& a : part) text += a + "\n";
      text += "}\n";
    }
    text += "}\n";
  }
  return text;
}

// A FLOAT3 fills 12 bytes of a value block and a STRING fills 4, the offset of its text. Together,
// in this order, they give the 16 value bytes and the label offset of 12 that the layout cases
// expect.
const std::string color = attribute("FLOAT3", "color", "1.0 0.5 0.25");
const std::string label = attribute("STRING", "label", "\"fragile\"");

// One look with one folder material and one variant, so a case can vary the parts or a single name
// while the rest stays valid. The outer list holds parts, the inner ones the attributes of a part.
std::string one_slot_model(const std::vector<std::vector<std::string>>& parts, const std::string& look = "default",
                           const std::string& variant = "clean") {
  return model_text({{look, {folder_material()}}}, {{variant, parts}});
}

class model_descriptor_test : public model_materials_fixture_t {
 protected:
  // The descriptor of the model `text` (changed by `change` after the
  // parse) into `out`; the result of write_model_descriptor.
  bool write(const std::string& text, const std::function<void(wtx_t&)>& change = {}) {
    // A text that does not parse returns false before the writer is reached, with `out` left as it
    // was. The refusal tests therefore compare the error as well as the result.
    parsed_model_t parsed(text);
    if (parsed.model == nullptr) return false;
    // Some models cannot be expressed as a text that parses to them here, so the change is made on
    // the parsed object, before the writer sees it.
    if (change) change(*parsed.model);
    auto_ptr_t<mem_file_t> built;
    EXPECT_TRUE(mem_file_create(built));
    const bool written = write_model_descriptor(sources, *parsed.model, memory, lookup, crate_input, *built);
    // The bytes are fetched even when the writer failed, so that a test can prove that a refused
    // model wrote nothing.
    out.bytes.assign(built->file_size, '\0');
    // Writing has moved the position to the end of the data; without the reset, the read would
    // start there. An empty file skips the read altogether.
    built->position = 0;
    EXPECT_TRUE(out.bytes.empty() || built->read(out.bytes.data(), out.bytes.size()));
    return written;
  }

  memory_material_output_t memory;
  array_dyn_t<string_dyn_t> sources;
  descriptor_bytes_t out;
};

TEST_F(model_descriptor_test, the_crate_gives_its_exact_bytes_and_its_generated_material) {
  const unsigned char expected[] = {
      0x04, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x49, 0x00, 0x00, 0x00, 0x40, 0x00,
      0x00, 0x00, 0x48, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x60, 0x00, 0x00, 0x00, 0xa0,
      0x00, 0x00, 0x00, 0xa8, 0x00, 0x00, 0x00, 0x00, 0xe7, 0xc3, 0x73, 0x15, 0x00, 0x00, 0x00, 0x35, 0x27, 0x05, 0x03,
      0x00, 0x00, 0x00, 0x00, 0x50, 0x54, 0x73, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
      0x00, 0x33, 0x4c, 0x90, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0xcb,
      0xc8, 0x02, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00,
      0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3e, 0xe4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3e,
      0x00, 0x00, 0x00, 0x3e, 0xec, 0x00, 0x00, 0x00, 0xa8, 0x00, 0x00, 0x00, 0xc9, 0x00, 0x00, 0x00, 0x2f, 0x61, 0x75,
      0x74, 0x6f, 0x6d, 0x61, 0x74, 0x2f, 0x63, 0x34, 0x2f, 0x63, 0x34, 0x61, 0x38, 0x31, 0x66, 0x61, 0x30, 0x61, 0x66,
      0x61, 0x64, 0x61, 0x37, 0x39, 0x63, 0x2e, 0x6d, 0x61, 0x74, 0x00, 0x2f, 0x6d, 0x61, 0x74, 0x65, 0x72, 0x69, 0x61,
      0x6c, 0x2f, 0x72, 0x6f, 0x61, 0x64, 0x2f, 0x61, 0x73, 0x70, 0x68, 0x61, 0x6c, 0x74, 0x2e, 0x6d, 0x61, 0x74, 0x00,
      0x66, 0x72, 0x61, 0x67, 0x69, 0x6c, 0x65, 0x00, 0x75, 0x73, 0x65, 0x64, 0x00};
  // Guards the table against a lost or added byte at compile time. The same 241 is the size
  // expected of the successful pass in the failed-write test.
  static_assert(sizeof(expected) == 241);
  ASSERT_TRUE(write(model_fixture("/models/crate/crate.wtx")));
  EXPECT_EQ(out.bytes, std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(strings(sources), std::vector<std::string>{"/models/crate/wood.tobj"});
  // The crate has two slots but one generated material, as the other slot uses a texture-folder
  // paragraph, for which nothing is generated.
  ASSERT_EQ(memory.materials.size(), 1u);
  EXPECT_STREQ(memory.materials[0].path.c_str(), "/automat/c4/c4a81fa0afada79c.mat");
}

// The writes in file order: the header, the six blocks, then the crate's
// four strings; each failing write is reported with its own message and
// fails the model.
TEST_F(model_descriptor_test, every_failed_write_is_reported_with_its_block) {
  // The position in this list is the number of the write less one, so a new block or a changed
  // block order must be entered here at its place. For example, the fourth write is that of the
  // part ranges, reported as "attrib lims".
  const std::vector<std::string> messages = {"error writing header",
                                             "error writing look names",
                                             "error writing variant names",
                                             "error writing attrib lims",
                                             "error writing attribs",
                                             "error writing attrib values",
                                             "error writing material offsets",
                                             "error writing string list entry 0",
                                             "error writing string list entry 1",
                                             "error writing string list entry 2",
                                             "error writing string list entry 3"};
  parsed_model_t crate(model_fixture("/models/crate/crate.wtx"));
  ASSERT_NE(crate.model, nullptr);
  // The loop goes one past the list: with 11 messages, passes 1 to 11 must fail and pass 12 sets
  // the countdown beyond the last write, so the model must succeed. That also proves that there is
  // no twelfth write.
  for (uint32_t n = 1; n <= messages.size() + 1; ++n) {
    SCOPED_TRACE(n);
    // The capture keeps messages across passes, and the comparison below expects exactly one.
    capture.messages.clear();
    countdown_file_t file(n);
    const bool written = write_model_descriptor(sources, *crate.model, memory, lookup, crate_input, file);
    if (n > messages.size()) {
      EXPECT_TRUE(written);
      EXPECT_EQ(file.contents.size(), 241u);
    } else {
      EXPECT_FALSE(written);
      EXPECT_EQ(errors(), std::vector<std::string>{std::string(crate_input) + ": " + messages[n - 1]});
    }
  }
}

// A model that converts, and what its descriptor must show.
struct layout_case_t {
  // Serves as the test's name and as its printed form. GoogleTest accepts just letters, digits and
  // underscores there, and a name may not occur twice in a suite.
  const char* what;
  std::string text;
  std::function<void(const descriptor_bytes_t&)> check;
};
// Without this operator GoogleTest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& os, const layout_case_t& c) { return os << c.what; }

class model_descriptor_layout_test : public model_descriptor_test,
                                     public ::testing::WithParamInterface<layout_case_t> {};

TEST_P(model_descriptor_layout_test, converts_with_a_consistent_layout) {
  // An assertion, because the later reads follow offsets that mean nothing if the model did not
  // convert. The captured errors are added to the failure text.
  ASSERT_TRUE(write(GetParam().text)) << ::testing::PrintToString(errors());
  EXPECT_TRUE(errors().empty());
  out.expect_consistent();
  GetParam().check(out);
}

INSTANTIATE_TEST_SUITE_P(
    models, model_descriptor_layout_test,
    ::testing::Values(
        layout_case_t{"a_string_value_lies_just_behind_the_material_path", one_slot_model({{color, label}}),
                      [](const descriptor_bytes_t& d) {
                        EXPECT_EQ(d.header(h_attributes), 2u);
                        EXPECT_EQ(d.header(h_value_bytes), 16u);
                        EXPECT_LT(d.header(h_attribute_records), d.header(h_values));
                        // The string block starts with the material path. At 27 bytes with its
                        // zero, it puts the label's text 27 bytes after the start of the block.
                        const uint32_t path_at = d.u32(d.header(h_material_offsets));
                        EXPECT_EQ(path_at, d.header(h_string_block));
                        EXPECT_EQ(d.material(0, 0), "/material/road/asphalt.mat");
                        // label's record: type STRING (5) at value offset 12.
                        EXPECT_EQ(d.u32(d.header(h_attribute_records) + 16 + 8), 5u);
                        // A record is 16 bytes: an 8-byte name token, a 4-byte type and a 4-byte
                        // value offset. Adding 16 skips color's record, and another 12 reaches the
                        // value offset.
                        EXPECT_EQ(d.u32(d.header(h_attribute_records) + 16 + 12), 12u);
                        // A STRING value is itself a file offset into the string block, so reading
                        // the text takes two steps: value offset to value, then value to text.
                        const uint32_t label_at = d.u32(d.header(h_values) + 12);
                        EXPECT_EQ(label_at, path_at + sizeof("/material/road/asphalt.mat"));
                        EXPECT_EQ(d.text(label_at), "fragile");
                      }},
        layout_case_t{"names_of_twelve_characters_are_tokens",
                      one_slot_model({{attribute("INT", "abcdefghijkl", "7")}}, "Look_5678901", "variant_9012"),
                      [](const descriptor_bytes_t& d) {
                        // The model spells the name "Look_5678901", with a capital, and the token
                        // still equals that of the lower-case text. Twelve characters are the
                        // longest accepted; the refusal cases try thirteen.
                        EXPECT_EQ(d.u64(d.header(h_look_names)), token_of("look_5678901"));
                        EXPECT_EQ(d.u64(d.header(h_variant_names)), token_of("variant_9012"));
                        EXPECT_EQ(d.u64(d.header(h_attribute_records)), token_of("abcdefghijkl"));
                        EXPECT_EQ(d.u32(d.header(h_attribute_records) + 8), 0u);  // INT
                        EXPECT_EQ(d.u32(d.header(h_values)), 7u);
                      }},
        layout_case_t{"two_slots_with_one_path_have_a_copy_each",
                      model_text({{"default", {folder_material(), folder_material()}}}, {{"v", {{}}}}),
                      [](const descriptor_bytes_t& d) {
                        const uint32_t first = d.u32(d.header(h_material_offsets));
                        // Equal paths are not merged: the second copy starts 27 bytes after the
                        // first and the block grows to 54 bytes.
                        const uint32_t second = d.u32(d.header(h_material_offsets) + 4);
                        EXPECT_EQ(second, first + sizeof("/material/road/asphalt.mat"));
                        EXPECT_EQ(d.material(0, 0), "/material/road/asphalt.mat");
                        EXPECT_EQ(d.material(0, 1), "/material/road/asphalt.mat");
                        EXPECT_EQ(d.header(h_string_block_size), 2 * sizeof("/material/road/asphalt.mat"));
                      }},
        layout_case_t{"variants_differ_only_in_their_value_blocks",
                      model_text({{"default", {folder_material()}}},
                                 {{"a", {{attribute("FLOAT", "x", "1.0")}, {attribute("FLOAT2", "y", "2.0 3.0")}}},
                                  {"b", {{attribute("FLOAT", "x", "1.0")}, {attribute("FLOAT2", "y", "2.0 4.0")}}}}),
                      [](const descriptor_bytes_t& d) {
                        // x takes 4 bytes and y takes 8. The sum covers both parts, since a
                        // variant has a single value block.
                        EXPECT_EQ(d.header(h_value_bytes), 12u);
                        // The part ranges count records across the parts.
                        EXPECT_EQ(d.u32(d.header(h_part_ranges) + 8), 1u);
                        // A range is a pair of first record and end, the end not included: part 0
                        // has 0 to 1 and part 1 has 1 to 2. Its 8 bytes are why the second part is
                        // read at 8 and 12.
                        EXPECT_EQ(d.u32(d.header(h_part_ranges) + 12), 2u);
                        // y's value offset runs on from x's.
                        EXPECT_EQ(d.u32(d.header(h_attribute_records) + 16 + 12), 4u);
                        const std::string a = d.values(0), b = d.values(1);
                        ASSERT_EQ(a.size(), 12u);
                        // The first 8 bytes hold x and the first number of y, equal in both
                        // variants. The last 4 hold 3.0 in one and 4.0 in the other.
                        EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));
                        EXPECT_EQ(d.f32(d.header(h_values) + 8), 3.0f);
                        EXPECT_EQ(d.f32(d.header(h_values) + 12 + 8), 4.0f);
                      }},
        layout_case_t{"every_look_has_its_slots_look_major",
                      model_text({{"one", {folder_material("/material/road/asphalt"), folder_material()}},
                                  {"two", {folder_material("/material/custom/x"), folder_material()}}},
                                 {{"v", {{}}}}),
                      [](const descriptor_bytes_t& d) {
                        // Just the first slot of the second look has a texture of its own, so
                        // swapping look and slot in the index would find the wrong path.
                        EXPECT_EQ(d.material(1, 0), "/material/custom/x.mat");
                        EXPECT_EQ(d.material(1, 1), "/material/road/asphalt.mat");
                        EXPECT_EQ(d.u64(d.header(h_look_names) + 8), token_of("two"));
                      }},
        layout_case_t{"auto_materials_name_their_generated_files",
                      model_text({{"default", {auto_mat("/material/wall.umat"), auto_mat("/material/wall.umat")}}},
                                 {{"v", {{}}}}),
                      [](const descriptor_bytes_t& d) {
                        // The generated name depends on the content, so its digits are not checked
                        // here, just the folder. Two equal paragraphs give the same path, again
                        // stored once per slot.
                        EXPECT_EQ(d.material(0, 0).rfind("/automat/", 0), 0u);
                        EXPECT_EQ(d.material(0, 0), d.material(0, 1));
                        EXPECT_NE(d.u32(d.header(h_material_offsets)), d.u32(d.header(h_material_offsets) + 4));
                      }},
        layout_case_t{"fewer_counted_looks_and_variants_than_present_take_the_first",
                      model_text({{"one", {folder_material()}}, {"two", {auto_mat("/material/wall.umat")}}},
                                 {{"a", {{color}}}, {"b", {{label}}}}, 1, 1),
                      [](const descriptor_bytes_t& d) {
                        // The second look uses the other paragraph kind and the second variant
                        // another attribute. Both would be refused if they were compared with the
                        // first, so success shows that entries beyond the counts are left out of
                        // the checks too.
                        EXPECT_EQ(d.header(h_looks), 1u);
                        EXPECT_EQ(d.header(h_variants), 1u);
                      }}),
    [](const auto& info) { return std::string(info.param.what); });

// A model that is refused, and its one error.
struct refusal_case_t {
  const char* what;
  std::string text;
  std::string error;  // after "<file>: "
  // Left empty by most cases, in which case write skips the step and uses the model as parsed.
  std::function<void(wtx_t&)> change = nullptr;
};
std::ostream& operator<<(std::ostream& os, const refusal_case_t& c) { return os << c.what; }

class model_descriptor_refusal_test : public model_descriptor_test,
                                      public ::testing::WithParamInterface<refusal_case_t> {};

TEST_P(model_descriptor_refusal_test, fails_with_one_error_naming_the_model) {
  EXPECT_FALSE(write(GetParam().text, GetParam().change));
  // The whole list is compared, so a second message after the first also fails the test.
  EXPECT_EQ(errors(), std::vector<std::string>{std::string(crate_input) + ": " + GetParam().error});
  // The checks must be finished before the header is written: a refusal found halfway would leave
  // bytes behind.
  EXPECT_TRUE(out.bytes.empty());
}

// The second variant's part with other attributes than the first's.
std::string variants_of(const std::vector<std::string>& second) {
  // Variants share the attribute records, so the second must carry the same names and types in the
  // same order. The cases change one of these at a time, or leave an attribute out.
  return model_text({{"default", {folder_material()}}}, {{"a", {{color, label}}}, {"b", {second}}});
}

// The fixed name "odd" is the one that the expected messages quote. With a single variant, there
// is no other variant for the attribute to disagree with.
std::string one_attribute(const std::string& format, const std::string& value) {
  return one_slot_model({{attribute(format, "odd", value)}});
}

// The model is given a pointer to this object and still holds it while the writer runs, after the
// lambda has returned. A local object in the lambda would be gone by then.
wtx_auto_mat_t extra_auto_mat;

INSTANTIATE_TEST_SUITE_P(
    models, model_descriptor_refusal_test,
    ::testing::Values(
        refusal_case_t{"look_name_of_13_characters", one_slot_model({{color}}, "look_67890123"),
                       "invalid look name 'look_67890123' (cannot be converted to token)"},
        refusal_case_t{"look_name_with_a_dash", one_slot_model({{color}}, "a-b"),
                       "invalid look name 'a-b' (cannot be converted to token)"},
        refusal_case_t{"variant_name_of_13_characters", one_slot_model({{color}}, "l", "variant_90123"),
                       "invalid variant name 'variant_90123' (cannot be converted to token)"},
        refusal_case_t{"variant_name_with_a_dash", one_slot_model({{color}}, "l", "v-1"),
                       "invalid variant name 'v-1' (cannot be converted to token)"},
        refusal_case_t{"attribute_name_of_13_characters", one_slot_model({{attribute("INT", "abcdefghijklm", "1")}}),
                       "invalid attribute name 'abcdefghijklm' (cannot be converted to token)"},
        refusal_case_t{"attribute_name_with_a_dash", one_slot_model({{attribute("INT", "a-b", "1")}}),
                       "invalid attribute name 'a-b' (cannot be converted to token)"},
        refusal_case_t{"look_count_above_the_looks", model_text({{"l", {folder_material()}}}, {{"v", {{}}}}, 2),
                       "LookCount 2 exceeds the 1 looks present"},
        refusal_case_t{"variant_count_above_the_variants",
                       model_text({{"l", {folder_material()}}}, {{"v", {{}}}, {"w", {{}}}}, -1, 3),
                       "VariantCount 3 exceeds the 2 variants present"},
        refusal_case_t{"variant_with_another_attribute_name", variants_of({color, attribute("STRING", "tag", "\"x\"")}),
                       "variant 'b' does not carry the attributes of the first variant"},
        refusal_case_t{"variant_with_another_attribute_type", variants_of({color, attribute("INT", "label", "1")}),
                       "variant 'b' does not carry the attributes of the first variant"},
        refusal_case_t{"variant_with_fewer_attributes", variants_of({color}),
                       "variant 'b' does not carry the attributes of the first variant"},
        refusal_case_t{"variant_with_the_attributes_in_another_order", variants_of({label, color}),
                       "variant 'b' does not carry the attributes of the first variant"},
        refusal_case_t{
            "look_with_the_other_paragraph_kind",
            model_text({{"one", {folder_material()}}, {"two", {auto_mat("/material/wall.umat")}}}, {{"v", {{}}}}),
            "look 'two' does not use the material paragraphs of the first look"},
        refusal_case_t{"first_look_with_both_paragraph_kinds", one_slot_model({{color}}),
                       "Unexpected Material and AutoMat paragraphs, cannot use both",
                       [](wtx_t& m) { m.looks[0]->auto_mats.append(&extra_auto_mat); }},
        refusal_case_t{"first_look_with_neither_paragraph_kind", one_slot_model({{color}}),
                       "Unexpected Material and AutoMat paragraphs, cannot use both",
                       [](wtx_t& m) { m.looks[0]->materials.clear(); }},
        refusal_case_t{"float5_attribute", one_attribute("FLOAT5", "1.0 2.0 3.0 4.0 5.0"),
                       "attribute 'odd' has a value type that the descriptor cannot store"},
        refusal_case_t{"float6_attribute", one_attribute("FLOAT6", "1.0 2.0 3.0 4.0 5.0 6.0"),
                       "attribute 'odd' has a value type that the descriptor cannot store"},
        refusal_case_t{"int2_attribute", one_attribute("INT2", "1 2"),
                       "attribute 'odd' has a value type that the descriptor cannot store"},
        refusal_case_t{"float4x4_attribute",
                       one_attribute("FLOAT4X4", "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0"),
                       "attribute 'odd' has a value type that the descriptor cannot store"},
        refusal_case_t{"slot_without_a_material_name",
                       model_text({{"l", {folder_material("/material/road/asphalt.ab")}}}, {{"v", {{}}}}),
                       "Failed to build the material name."}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace zarun::test

// The skeleton grammar: bones, their order and count, the stored matrix and
// its inverse, the name lookup.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "wyn_parse_run.h"

namespace zarun {
namespace {

using test::header;
using test::parse;
using test::parse_result_t;

// Sixteen values, as the grammar requires. The identity equals its own transpose, so tests using
// it do not depend on the storage order.
const char* const identity = "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0";

// Writes one bone per line, with the name ahead of the parent because the grammar refuses them the
// other way round.
std::string bone(uint32_t index, const std::string& name, const std::string& matrix = identity,
                 const std::string& parent = "") {
  return "  " + std::to_string(index) + " ( Name: \"" + name + "\" Parent: \"" + parent + "\" Matrix: ( " + matrix +
         " ) )\n";
}

std::string skeleton(uint32_t count, const std::string& bones, uint32_t version = 1) {
  return header(version) + "Global { BoneCount: " + std::to_string(count) + " }\nBones {\n" + bones + "}\n";
}

TEST(WskFile, BoneOrderCountAndFrame) {
  struct case_t {
    const char* name;
    std::string text;
    std::vector<std::string> messages;  // empty: accepted
  } cases[] = {
      {"bones 0, 1, 2", skeleton(3, bone(0, "a") + bone(1, "b") + bone(2, "c")), {}},
      {"bones 0, 2, 1", skeleton(3, bone(0, "a") + bone(2, "b") + bone(1, "c")),
       {"5: inconsistent Skeleton bone order [ token ')' ]"}},
      {"first bone 1", skeleton(1, bone(1, "a")), {"4: inconsistent Skeleton bone order [ token ')' ]"}},
      {"fewer bones than BoneCount", skeleton(3, bone(0, "a") + bone(1, "b")),
       {"6: incorrect number of bones in Skeleton [ token '}' ]"}},
      {"more bones than BoneCount", skeleton(1, bone(0, "a") + bone(1, "b")),
       {"6: incorrect number of bones in Skeleton [ token '}' ]"}},
      {"no bones", skeleton(0, ""), {"4: syntax error [ token '}' ]"}},
      {"other FormatVersion only reports", skeleton(1, bone(0, "a"), 2),
       {"1: unsupported FormatVersion [ token '}' ]"}},
      {"fifteen matrix values", skeleton(1, bone(0, "a", "1.0 2.0 3.0 4.0 5.0 6.0 7.0 8.0 9.0 10.0 11.0 12.0 13.0 14.0 15.0")),
       {"4: syntax error [ token ')' ]"}},
      {"parent before name", header(1) + "Global { BoneCount: 1 }\nBones { 0 ( Parent: \"\" Name: \"a\" ) }\n",
       {"3: syntax error [ token 'Parent' ]"}},
      {"anything after Bones", skeleton(1, bone(0, "a")) + "Bones { }\n", {"6: syntax error [ token 'Bones' ]"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    wyn_owner_list_t owners;
    const parse_result_t r = parse(c.text, wyn_token_start_skeleton, owners);
    // An unsupported version gives a message without failing the parse, so success is expected for
    // an empty list or for that message alone.
    const bool only_reports =
        c.messages.size() == 1 && c.messages[0].find("unsupported FormatVersion") != std::string::npos;
    EXPECT_EQ(r.ok, c.messages.empty() || only_reports);
    EXPECT_EQ(r.messages, c.messages);
  }
}

// The value written at row r, column c is stored at index 4c + r. A translation written as values
// 12, 13 and 14 is therefore found at 3, 7 and 11. The inverse belongs to the stored form: for
// scale 2 with translation (1, 2, 3) its last column is (-0.5, -1, -1.5), each offset negated and
// halved.
TEST(WskFile, MatricesAreStoredTransposedWithTheirInverse) {
  struct case_t {
    const char* name;
    const char* written;
    float matrix[16];
    float inverse[16];
  } cases[] = {
      // Written row by row with the translation in the last written row: the
      // translation lands in the last stored column.
      {"translation",
       "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 1.0 2.0 3.0 1.0",
       {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1},
       {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1}},
      {"scale 2 and translation",
       "2.0 0.0 0.0 0.0 0.0 2.0 0.0 0.0 0.0 0.0 2.0 0.0 1.0 2.0 3.0 1.0",
       {2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1},
       {0.5f, 0, 0, -0.5f, 0, 0.5f, 0, -1, 0, 0, 0.5f, -1.5f, 0, 0, 0, 1}},
      // A quarter turn about z: the inverse is the transpose.
      {"rotation",
       "0.0 1.0 0.0 0.0 -1.0 0.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0",
       {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
       {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      // All zero: the adjugate, all zero, is kept undivided.
      {"all zero", "0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0", {}, {}},
      // Determinant 1e-6, below 1e-5: the adjugate diag(1e-4, 1e-4, 1e-4, 1e-6)
      // is kept undivided (divided it would be diag(100, 100, 100, 1)).
      {"tiny determinant",
       "0.01 0.0 0.0 0.0 0.0 0.01 0.0 0.0 0.0 0.0 0.01 0.0 0.0 0.0 0.0 1.0",
       {0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1},
       {1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-6f}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    wyn_owner_list_t owners;
    ASSERT_TRUE(parse(skeleton(1, bone(0, "a", c.written)), wyn_token_start_skeleton, owners).ok);
    const wsk_t* root = wyn_current_roots().wsk;
    ASSERT_NE(root->bones, nullptr);
    ASSERT_EQ(root->bones->bones.size(), 1u);
    const wsk_bone_t& b = root->bones->bones[0];
    for (int i = 0; i < 16; ++i) {
      // Storing only moves the values, so they must match exactly.
      EXPECT_EQ(b.matrix[i], c.matrix[i]) << i;
      // The inverse is computed, so it gets a tolerance of 1e-6, scaled up for expected values
      // above 1 in size: 3e-6 for an entry of -3.
      EXPECT_NEAR(b.inverse[i], c.inverse[i], 1e-6f * std::fmax(1.0f, std::fabs(c.inverse[i]))) << i;
    }
  }
}

// Bones 1 and 2 share the name "arm" to show that a repeated name is accepted and that both bones
// are kept in the list.
TEST(WskFile, RootHoldsBonesAndTheFirstIndexOfEachName) {
  wyn_owner_list_t owners;
  const std::string text =
      skeleton(4, bone(0, "root") + bone(1, "arm", identity, "root") + bone(2, "arm", identity, "root") +
                      bone(3, "hand", identity, "arm"));
  ASSERT_TRUE(parse(text, wyn_token_start_skeleton, owners).ok);
  const wsk_t* root = wyn_current_roots().wsk;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->header->format_version, 1u);
  EXPECT_EQ(root->global->bone_count, 4u);
  // The skeleton text has no field for the hash, and parsing alone leaves it at 0.
  EXPECT_EQ(root->skeleton_hash, 0u);
  EXPECT_STREQ(root->file_name.c_str(), "");
  ASSERT_EQ(root->bones->bones.size(), 4u);
  // The parent is kept as the written name, not as an index.
  EXPECT_STREQ(root->bones->bones[3].parent.c_str(), "arm");
  const struct {
    const char* name;
    int64_t index;
  } lookups[] = {{"root", 0}, {"arm", 1}, {"hand", 3}, {"Hand", -1}, {"", -1}};
  // "arm" gives 1, the first of its two bones. The comparison is case-sensitive, so "Hand" is not
  // found and gives -1.
  for (const auto& l : lookups) EXPECT_EQ(root->bones->find(l.name), l.index) << l.name;
}

// The name map holds at most wsk_bone_list_t::name_map_t::max_size names and
// would end the process on one more: the bone after the last that fits is
// refused instead, and the parse fails.
TEST(WskFile, MoreNamesThanTheLookupHoldsFailTheParse) {
  const uint64_t limit = wsk_bone_list_t::name_map_t::max_size;
  // Runs both sides of the limit: a full map must still parse, and one name more must fail.
  for (const uint64_t count : {limit, limit + 1}) {
    std::string bones;
    // Every bone gets a name of its own, so the number of names equals the number of bones.
    for (uint64_t i = 0; i < count; ++i) bones += bone(uint32_t(i), "b" + std::to_string(i));
    wyn_owner_list_t owners;
    // BoneCount matches the bones written, so the count check cannot be what fails the parse.
    const parse_result_t r = parse(skeleton(uint32_t(count), bones), wyn_token_start_skeleton, owners);
    EXPECT_EQ(r.ok, count == limit) << count;
    if (count > limit) {
      // The last bone has index count - 1 and so stands on line count + 3; the failure is reported
      // at its ')', before the end of Bones is reached.
      EXPECT_EQ(r.messages, std::vector<std::string>{std::to_string(count + 3) + ": memory exhausted [ token ')' ]"});
    } else {
      // The last name that fits must also be found under its own index.
      EXPECT_EQ(wyn_current_roots().wsk->bones->find(("b" + std::to_string(limit - 1)).c_str()), int64_t(limit - 1));
    }
  }
}

}  // namespace
}  // namespace zarun

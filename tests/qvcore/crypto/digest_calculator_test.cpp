/*
 * Checks the SHA-256 calculator against known digests and pins down when its message begins and
 * ends. Bytes go in through append_bytes in pieces of any size, and digest_to_hex finishes the
 * message and writes the digest as upper-case hex. After that the same calculator is ready for a
 * new message, while restart throws away what was appended so far.
 */
#include "qvcore/crypto/digest_calculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarun {
namespace {

// The upper-case hex digest of the message given in `parts`, one
// append_bytes each, on a fresh calculator.
std::string sha256_hex(const std::vector<std::string>& parts) {
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  // EXPECT_NE is used because the ASSERT macros return without a value and cannot stand in a
  // function that returns a string.
  EXPECT_NE(calculator, nullptr);
  for (const std::string& part : parts) calculator->append_bytes(part.data(), part.size());
  string_dyn_t hex;
  EXPECT_TRUE(digest_to_hex(hex, *calculator));
  return hex.c_str();
}

TEST(DigestCalculatorSha256, KnownMessagesGiveTheirDigests) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
    const char* digest;
  } cases[] = {
      {"empty", {}, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", {"abc"}, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"abc in three appends, one of them empty", {"a", "", "bc"},
       "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      {"two blocks", {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {"a million a's in uneven appends", {std::string(333333, 'a'), std::string(666667, 'a')},
       "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  // The long cases cross the 64-byte blocks of SHA-256: the 56-byte message leaves no room for its
  // padding in one block, and 333333 = 5208 * 64 + 21 ends the first append inside a block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sha256_hex(c.parts), c.digest);
  }
}

TEST(DigestCalculatorSha256, FinalizeStartsANewMessageAndRestartDropsTheMessage) {
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  ASSERT_NE(calculator, nullptr);
  EXPECT_EQ(calculator->digest_size(), digest_sha256_size);
  const char* abc = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  string_dyn_t first, second, after_restart;
  calculator->append_bytes("abc", 3);
  digest_to_hex(first, *calculator);
  // No restart stands between the two messages, so an equal second digest shows that finishing the
  // first one cleared the state.
  calculator->append_bytes("abc", 3);
  digest_to_hex(second, *calculator);
  calculator->append_bytes("dropped", 7);
  calculator->restart();
  calculator->append_bytes("abc", 3);
  digest_to_hex(after_restart, *calculator);
  EXPECT_STREQ(first.c_str(), abc);
  EXPECT_STREQ(second.c_str(), abc);
  EXPECT_STREQ(after_restart.c_str(), abc);
}

TEST(DigestCalculatorSha256, HexThatDoesNotFitIsCutAndSaysSo) {
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  ASSERT_NE(calculator, nullptr);
  // Room for ten characters and the terminating zero, against the 64 characters of a full digest.
  string_local_t<11> hex;
  calculator->append_bytes("abc", 3);
  EXPECT_FALSE(digest_to_hex(hex, *calculator));
  EXPECT_STREQ(hex.c_str(), "BA7816BF8F");
}

TEST(DigestCalculatorSha256DeathTest, SetKeyIsFatal) {
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  ASSERT_NE(calculator, nullptr);
  // The expected text is a regular expression, hence the escaped dot.
  EXPECT_DEATH(calculator->set_key("k", 1), "set_key is not supported by this digest calculator\\.");
}

}  // namespace
}  // namespace zarun

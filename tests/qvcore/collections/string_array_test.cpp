/*
 * Checks the helpers that add texts to arrays of strings and to byte arrays, and the one that
 * clears an array of fixed-size strings. The tests compare text addresses as well as contents,
 * because the address tells a copy from a takeover. Arrays with a fixed capacity show what a
 * failed append returns and that it leaves the contents as they were.
 */
#include "qvcore/collections/string_array.h"

#include <gtest/gtest.h>

#include <string>

namespace zarun {
namespace {

TEST(StringArray, AppendCopiesTheText) {
  array_dyn_t<string_dyn_t> array;
  const char* texts[] = {"first", "", "third, long enough to need its own growth"};
  for (const char* text : texts) {
    string_dyn_t* element = string_array_append(array, text);
    ASSERT_NE(element, nullptr) << text;
    EXPECT_EQ(element, &array[array.size() - 1]);
    EXPECT_STREQ(element->c_str(), text);
    // The element must own a copy; holding the caller's pointer would pass the text comparison
    // above.
    EXPECT_NE(element->c_str(), text);
  }
  // Growing the array moved the strings by taking over their texts.
  ASSERT_EQ(array.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_STREQ(array[i].c_str(), texts[i]);
}

TEST(StringArray, AppendToAFullArrayIsNull) {
  array_local_t<string_dyn_t, 2> array;
  ASSERT_NE(string_array_append(array, "a"), nullptr);
  ASSERT_NE(string_array_append(array, "b"), nullptr);
  // The third text exceeds the capacity of 2, so the result is null and the two stored strings
  // stay.
  EXPECT_EQ(string_array_append(array, "c"), nullptr);
  EXPECT_EQ(array.size(), 2u);
  EXPECT_STREQ(array[1].c_str(), "b");
}

TEST(StringArray, MovedElementsTakeOverTheirTexts) {
  array_dyn_t<string_dyn_t> array;
  string_dyn_t text("taken over");
  const char* storage = text.c_str();
  string_dyn_t* element = array.append_move(std::move(text));
  ASSERT_NE(element, nullptr);
  // The same address proves that the buffer changed owner without being copied. The source then
  // points to the shared empty text.
  EXPECT_EQ(element->c_str(), storage);
  EXPECT_EQ(text.c_str(), string_empty_text);  // NOLINT(bugprone-use-after-move)

  array_dyn_t<string_dyn_t> copy;
  copy.assign(array);  // copies go through assign
  EXPECT_STREQ(copy[0].c_str(), "taken over");
  EXPECT_NE(copy[0].c_str(), storage);
}

TEST(ByteArray, AppendStringAddsTheBytesWithoutTheZero) {
  array_dyn_t<uint8_t> bytes;
  string_dyn_t empty;
  EXPECT_TRUE(byte_array_append_string(bytes, empty));
  EXPECT_EQ(bytes.size(), 0u);
  // Appending an empty string succeeds without allocating.
  EXPECT_EQ(bytes.capacity(), 0u);

  string_dyn_t abc("abc");
  string_local_t<8> de;
  de = "de";
  EXPECT_TRUE(byte_array_append_string(bytes, abc));
  EXPECT_TRUE(byte_array_append_string(bytes, de));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "abcde");

  array_local_t<uint8_t, 4> small;
  EXPECT_TRUE(byte_array_append_string(small, abc));
  // The append is all or nothing: 3 + 2 bytes exceed 4, so not even the one byte that would fit is
  // written.
  EXPECT_FALSE(byte_array_append_string(small, de));  // 5 bytes do not fit in 4
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(small.data()), small.size()), "abc");
}

TEST(StringLocalArray, ClearEmptiesAndKeepsTheStorage) {
  array_dyn_t<string_local_t<256>> array;
  ASSERT_TRUE(array.append_default(3));
  array[2] = "last";
  // Taken before clearing, since the check is that the storage is neither freed nor shrunk.
  const uint64_t capacity = array.capacity();
  string_local_array_clear(array);
  EXPECT_EQ(array.size(), 0u);
  EXPECT_EQ(array.capacity(), capacity);
  string_local_array_clear(array);  // clearing an empty array does nothing
  EXPECT_EQ(array.size(), 0u);
}

}  // namespace
}  // namespace zarun

/*
 * Checks that the text scanner follows an include into a file on disk and that its messages name
 * files by location text. Each test hands the including text to the reader as a memory buffer, and
 * the scanner itself opens the included file. What the scanner expects next is set by a call that
 * takes no reader, so the tests hold the unit load lock from start to end.
 */
#include "qvcore/units/unit_text_file_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/units/unit_load_lock.h"
#include "qvcore/units/unit_text_reader.h"
#include "qvcore/units/unit_text_scanner.h"
#include "support/message_capture.h"
#include "qvcore/ufs/ufs_test_support.h"

namespace zarun {
namespace {

using strings = std::vector<std::string>;

class UnitTextFileAccess : public test::file_system_test {};

// Included files come from the system device; messages name them by their
// location texts.
TEST_F(UnitTextFileAccess, IncludesAreReadFromTheFileSystem) {
  critical_section_guard_t lock(unit_load_lock());
  // The second line holds a character that cannot start an attribute name, so the failure falls
  // inside the included file.
  test::write_file(on_disk("rules/b.uki"), "b\r\n?");
  const std::string text = "a\r\n@include \"b.uki\"\r\n";
  // The two zero bytes are part of the size passed to the reader.
  const std::string buffer = text + std::string(2, '\0');
  const std::string a = on_disk("rules/a.ukv");
  test::write_file(a, text);
  test::message_capture_t capture;
  unit_text_reader_t reader(a.c_str(), fs_device_type_system, buffer.data(), buffer.size());

  unit_text_set_expect(expect_attribute_name);
  ASSERT_TRUE(unit_text_scan(reader));
  EXPECT_STREQ(reader.string_value.c_str(), "a");
  ASSERT_TRUE(unit_text_scan(reader));
  EXPECT_STREQ(reader.string_value.c_str(), "b");
  EXPECT_FALSE(unit_text_scan(reader));
  strings texts;
  for (const auto& m : capture.messages) texts.push_back(m.text);
  EXPECT_EQ(texts, (strings{"[unit] File '<SYSFS>" + on_disk("rules/b.uki") + "', line 2:",
                            "Included at '<SYSFS>" + a + "', line 2:",
                            "Expecting attribute name or closing bracket, found '?'"}));
}

TEST_F(UnitTextFileAccess, MissingIncludeIsNamedAsMissing) {
  critical_section_guard_t lock(unit_load_lock());
  const std::string a = on_disk("a.ukv");
  test::write_file(a, "@include \"none.uki\"\n");
  // The including file lies directly in the test directory, so the relative name is looked up
  // there, as the expected path shows.
  const std::string buffer = std::string("@include \"none.uki\"\n") + std::string(2, '\0');
  test::message_capture_t capture;
  unit_text_reader_t reader(a.c_str(), fs_device_type_system, buffer.data(), buffer.size());
  unit_text_set_expect(expect_attribute_name);
  EXPECT_FALSE(unit_text_scan(reader));
  // Stops the test here if nothing was captured, because back() on an empty vector is undefined.
  ASSERT_FALSE(capture.messages.empty());
  EXPECT_EQ(capture.messages.back().text, "Failed to open the file '<MISSING><SYSFS>" + on_disk("none.uki") + "'.");
}

}  // namespace
}  // namespace zarun

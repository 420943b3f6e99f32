/*
 * Tests picking one root unit out of a file by name, and the report made when that unit has an
 * unexpected class. The fixture's load wraps the given units in a text file held in memory, runs a
 * loader that lives only for that call and returns the chosen unit, which therefore outlives its
 * loader. Results are judged by the returned pointer, the captured messages and whether names can
 * still be found.
 */
#include "qvcore/units/unit_load_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/units/simple_unit_impl.h"
#include "qvcore/units/unit_lifetime.h"
#include "qvcore/units/unit_load_file.h"
#include "qvcore/units/unit_name.h"
#include "support/message_capture.h"
#include "unit_test_support.h"

namespace zarun::test {
namespace {

class shade_u : public unit_t {
  ZARUN_UNIT_CLASS(shade_u)
};
// A second class lets a test tell the wanted unit from its neighbours by descriptor.
class stand_u : public shade_u {
  ZARUN_UNIT_CLASS(stand_u)
};
ZARUN_UNIT_DEFINE(shade, unit_t)
ZARUN_UNIT_DEFINE(stand, shade_u)

const unit_descriptor_t* const shade_bank[] = {&shade_u::descriptor, &stand_u::descriptor};

class unit_load_root_test : public unit_system_fixture_t {
 protected:
  // The 2 is the number of entries in shade_bank and has to change with it.
  unit_load_root_test() : unit_system_fixture_t(unit_bank_t{shade_bank, 2}) {}

  // Loads the root unit `root_name` from a text unit file holding `units`.
  unit_ptr_t load(const std::string& units, const char* root_name) {
    text_ = "UkvNunit\r\n{\r\n" + units + "\r\n}\r\n";
    EXPECT_TRUE(mem_file_create_over(file_, text_.data(), text_.size(), "lamps.ukv"));
    unit_load_file_t loader(&system.handle);
    loader.on_main_thread = true;  // no core start-up here to name the main thread
    loader.file = file_.get();
    unit_ptr_t root = load_root_unit(loader, root_name);
    // Holds on success as well as on failure: the root has left the list by now, and so have the
    // units that were not asked for.
    EXPECT_TRUE(loader.result_list.empty());
    return root;
  }

  std::vector<captured_message_t> errors() const {
    std::vector<captured_message_t> out;
    for (const captured_message_t& m : capture.messages)
      if (m.level == msg_level_error) out.push_back(m);
    return out;
  }

  message_capture_t capture;

 private:
  std::string text_;
  auto_ptr_t<mem_file_t> file_;
};

TEST_F(unit_load_root_test, the_named_unit_is_kept_whatever_the_case_and_the_others_are_released) {
  // The wanted unit stands between two others, so taking simply the first or last would fail. Its
  // name is written "Main", requested as "MAIN" and looked up as "main".
  unit_ptr_t root = load("shade : left {}\r\nstand : Main {}\r\nshade : right {}", "MAIN");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->get_descriptor(), &stand_u::descriptor);
  EXPECT_TRUE(root->is_live());
  // The loader is gone, so `root` holds the one remaining reference.
  EXPECT_EQ(root->reference_count(), 1u);
  EXPECT_NE(root->flags.load() & unit_flag_owned_mask, 0u);
  EXPECT_EQ(unit_name_find_unit("main"), root.get());
  EXPECT_EQ(unit_name_find_unit("left"), nullptr);
  EXPECT_EQ(unit_name_find_unit("right"), nullptr);
  EXPECT_TRUE(capture.messages.empty());
}

struct root_failure_t {
  const char* units;
  const char* root_name;
  const char* error;  // null: only the loader's own messages
};

TEST_F(unit_load_root_test, failures_give_no_unit) {
  // Both nameless forms are refused, the leading dot and the "_nameless." prefix. The next two
  // cases separate a file without units from one whose units have other names; in the last, the
  // unknown class makes the load itself fail.
  const root_failure_t cases[] = {
      {"shade : lamp {}", ".lamp", "[unit] Can not filter nameless units based on name."},
      {"shade : lamp {}", "_nameless.1a", "[unit] Can not filter nameless units based on name."},
      {"", "lamp", "[unit] There were no units in the file '<MEMFILE><UNKNOWNFS>lamps.ukv'."},
      {"shade : left {}\r\nshade : right {}", "lamp",
       "[unit] There was not a root unit 'lamp' in the file '<MEMFILE><UNKNOWNFS>lamps.ukv'."},
      {"nosuchclass : lamp {}", "lamp", nullptr},
  };
  for (const root_failure_t& c : cases) {
    SCOPED_TRACE(c.root_name);
    capture.messages.clear();
    EXPECT_FALSE(load(c.units, c.root_name));
    if (c.error != nullptr) {
      // Comparing the whole list also rules out a second error.
      const std::vector<captured_message_t> expected = {{msg_level_error, c.error}};
      EXPECT_EQ(errors(), expected);
    } else {
      EXPECT_FALSE(errors().empty());
    }
    EXPECT_EQ(unit_name_find_unit("left"), nullptr);
    EXPECT_EQ(unit_name_find_unit("lamp"), nullptr);
  }
}

TEST_F(unit_load_root_test, a_root_of_another_class_is_named_with_its_file) {
  unit_ptr_t root = load("shade : main {}", "main");
  ASSERT_TRUE(root);
  // This loader never loads anything; it only supplies the file that the message names.
  unit_load_file_t loader(&system.handle);
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create(file));
  loader.file = file.get();
  // stand derives from shade, so a unit of the base class does not pass for the derived one.
  check_root_unit_type(loader, root.get(), "stand");
  const std::vector<captured_message_t> expected = {
      {msg_level_error,
       "[unit] The unit 'main' in file '<MEMFILE><UNKNOWNFS><mem-file>' has type 'shade', but the code expected 'stand' type."}};
  // Nothing was cleared since the test began, so this also shows that loading "main" reported
  // nothing.
  EXPECT_EQ(capture.messages, expected);
}

}  // namespace
}  // namespace zarun::test

/*
 * Checks the process-wide resource tie handler: how it is installed and cleared, and which calls
 * the base class answers or turns into a fatal stop. The handler pointer is shared by the whole
 * process, so a test that installs a handler must leave the pointer null for the next one. The
 * fatal calls run in death-test child processes, so the test process itself survives them.
 */
#include "qvcore/units/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "qvcore/units/unit_attribute_access.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

TEST(UnitResourceTie, InstallAndRemoveTheDefault) {
  EXPECT_EQ(unit_resource_tie(), nullptr);
  unit_resource_tie_install_default();
  ASSERT_NE(unit_resource_tie(), nullptr);
  // A null unit gets the answer true, and the reclaim below returns quietly for a null resource,
  // though both calls are fatal for a non-null pointer.
  EXPECT_TRUE(unit_resource_tie()->is_resource_unit(nullptr));
  unit_resource_tie()->reclaim_resource(nullptr, nullptr, nullptr);
  unit_resource_tie_remove_default();
  EXPECT_EQ(unit_resource_tie(), nullptr);
  unit_resource_tie_remove_default();  // nothing installed: nothing to do
}

TEST(UnitResourceTie, DeletingAnyHandlerClearsTheActivePointer) {
  unit_resource_tie_install_default();
  unit_resource_tie_t* installed = unit_resource_tie();
  unit_resource_tie_t* other = new unit_resource_tie_t;
  delete other;  // not the active one, but the pointer is cleared all the same
  EXPECT_EQ(unit_resource_tie(), nullptr);
  // Removing the default would find nothing here, because the pointer is already null, so the
  // handler is freed directly.
  delete installed;
}

TEST(UnitResourceTie, NullTieChecksNeverReachTheBaseHandler) {
  unit_resource_tie_install_default();
  // The second field decides about null: with 1 a null value is an error, while with 0 the result
  // depends on the last argument, true giving no_target_class and false giving ok.
  const pointer_attribute_extra_t required{nullptr, 1};
  const pointer_attribute_extra_t optional{nullptr, 0};
  const unit_attribute_t must{nullptr, 0, unit_attr_resource_tie, 0, &required, "tie"};
  const unit_attribute_t may{nullptr, 0, unit_attr_resource_tie_array, 0, &optional, "ties"};
  EXPECT_EQ(unit_attribute_check_pointer(nullptr, &must, nullptr, false), attribute_check_null_not_allowed);
  EXPECT_EQ(unit_attribute_check_pointer(nullptr, &may, nullptr, true), attribute_check_no_target_class);
  EXPECT_EQ(unit_attribute_check_pointer(nullptr, &may, nullptr, false), attribute_check_ok);
  unit_resource_tie_remove_default();
}

// The base handler stops the program in every other operation.
TEST(UnitResourceTieDeathTest, BaseOperationsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  unit_resource_tie_t tie;
  const unit_attribute_t attribute{nullptr, 0, unit_attr_resource_tie, 0, nullptr, "tie"};
  unit_t* resource = nullptr;
  uint64_t count = 0;
  // It has to be non-null, since the base handler accepts null in the two calls that take it.
  unit_t* const some_unit = reinterpret_cast<unit_t*>(&tie);  // never dereferenced
  EXPECT_DEATH(tie.is_resource_unit(some_unit), "\\[unit\\] Can not support resource type checking\\.");
  EXPECT_DEATH(tie.destroy_scalar(nullptr, &attribute), "\\[unit\\] Resource tie is unable to destroy itself\\.");
  EXPECT_DEATH(tie.clone_array(nullptr, &attribute, nullptr), "\\[unit\\] Resource tie is unable to clone itself\\.");
  EXPECT_DEATH(tie.obtain_resource("name", nullptr, &attribute), "\\[unit\\] Can not load the resource tie\\.");
  EXPECT_DEATH(tie.reclaim_resource(some_unit, nullptr, &attribute), "\\[unit\\] Can not unload the resource tie\\.");
  EXPECT_DEATH(tie.get_size(nullptr, &attribute, count),
               "\\[unit\\] Can not query the size of array of resource ties\\.");
  EXPECT_DEATH(tie.get_value_element(nullptr, &attribute, 0, resource),
               "\\[unit\\] Can not get resource tie attribute value\\.");
  EXPECT_DEATH(tie.append_value(nullptr, &attribute, 0, nullptr),
               "\\[unit\\] Can not append the resource tie attribute value\\.");
  EXPECT_DEATH(tie.prepend_value(nullptr, &attribute, 0, nullptr),
               "\\[unit\\] Can not prepend the resource tie attribute value\\.");
}

// get_resource_name empties its output before it stops the program: a
// listener that sees the fatal report looks at the string.
string_dyn_t* g_name_output = nullptr;
class name_output_probe_t : public message_handler_t {
 public:
  void handle(const message_t& msg) override {
    // EXPECT_DEATH matches the child's stderr, so the probe prints there.
    std::fprintf(stderr, "probe: output '%s' at: %s\n", g_name_output->c_str(), msg.c_str());
  }
};

TEST(UnitResourceTieDeathTest, ResourceNameEmptiesItsOutputFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The setup sits inside the statement so that the child process has its own dispatcher, listener
  // and string. The name starts as "stale": if it were not emptied before the report, the probe
  // would print 'stale' and the pattern would not match.
  EXPECT_DEATH(
      {
        msg_dispatcher_create();
        console_message_handler_install();  // fatal reports reach listeners only beside the console
        name_output_probe_t probe;
        register_message_handler(&probe);
        string_dyn_t name("stale");
        g_name_output = &name;
        unit_resource_tie_t tie;
        tie.get_resource_name(name, nullptr);
      },
      "probe: output '' at: .*Can not support querying names of resources\\.");
}

}  // namespace
}  // namespace zarun

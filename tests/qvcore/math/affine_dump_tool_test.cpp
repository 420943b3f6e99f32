// The affine_dump test tool end to end: exact standard output and exit code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../formats/wyn/wyn_tool_run.h"

namespace zarun {
namespace {

using test::run_test_tool;
using test::tool_run_t;

// The 16 arguments are the matrix row by row, so the fourth column 3, 4, 5 appears on the t line.
// The second matrix swaps two axes and has a negative determinant, and its f line is -1.
TEST(AffineDumpTool, PrintsThePartsOneLineEach) {
  struct case_t {
    std::vector<std::string> matrix;
    const char* out;
  } cases[] = {
      {{"2", "0", "0", "3", "0", "2", "0", "4", "0", "0", "2", "5", "0", "0", "0", "1"},
       "t 3 4 5\nq 1 0 0 0\nu 1 0 0 0\nk 2 2 2\nf 1\n"},
      {{"0", "3", "0", "1", "3", "0", "0", "2", "0", "0", "3", "3", "0", "0", "0", "1"},
       "t 1 2 3\nq 0 0.707106769 -0.707106769 -0\nu 1 0 0 0\nk 3 3 3\nf -1\n"},
  };
  for (const case_t& c : cases) {
    const tool_run_t r = run_test_tool("affine_dump", c.matrix);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    // The comparison is textual, so even the sign of a zero counts, as in "-0".
    EXPECT_EQ(r.out, c.out);
  }
  // Too few arguments, 16 that are not numbers, and one too many.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"1", "2"},
                                              std::vector<std::string>(16, "x"), std::vector<std::string>(17, "1")}) {
    const tool_run_t r = run_test_tool("affine_dump", bad);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 2) << bad.size();
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace zarun

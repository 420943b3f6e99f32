#include "strict_unit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/message_capture.h"
#include "text_check_support.h"

namespace zarun::test {
namespace {

check_result_t check(const std::string& text) {
  return run_text_check([](const char* data, size_t size) { return check_strict_unit_text("proj", "/a.ukv", data, size); }, text);
}

std::string at(unsigned line, const std::string& text) {
  return "[proj] /a.ukv(" + std::to_string(line) + "): " + text;
}

const char syntax_error[] = "syntax error. Most likely missing '}', '[', ']', ':', attribute value or quote(\") error";

TEST(strict_unit_text, accepts_well_formed_texts) {
  const char* const cases[] = {
      "",
      "UkvNunit\r\n{\r\n}\r\n",
      "\xEF\xBB\xBFUkvNunit\n{\n}\n",
      "UkvNunit{}",
      // Every comment kind, the include directive (whose file is not read),
      // every number, string and token form and every expression.
      R"(UkvNunit
# hash comment
// slash comment { "
/* a comment over
   two lines */
@include "missing/dir_1/none.ukv"  	
{
vehicle_data : car.main.body
{
	text: "back\\slash \"quoted\" \x41 kept\n and a
line end"
	token: "some.token"
	empty: ""
	word: plain
	ref: part.child
	dotted: .lead.part
	under: _x
	dec: 12
	hex: 0x1Fa
	neg: -3
	negx: +0x10
	f1: 1.5
	f2: -.5e-3f
	f3: 2f
	f4: &3F800000
	f5: $0000abcd
	f6: 1.
	f7: 3E+2
	v2: (1, 2)
	v3: (1.0, -2.0, 0x3)
	v4: (1, 2, 3, 4)
	q: (1; 0, 0, 0)
	c1: (1, 2, 3) 4
	c2: (1, 2, 3) (4, 5, 6)
	c3: (1, 2, 3) (1; 0, 0, 0)
	c4: (1, 2, 3) 4 (1; 0, 0, 0)
	c5: (1, 2, 3) (4, 5, 6) (1; 0, 0, 0)
	c6: (1, 0, 0, 0) (0, 1, 0, 0) (0, 0, 1, 0) (0, 0, 0, 1)
	list[]: 1
	list[3]: 2
}
ns::sub::leaf : 123456789012 { }
a : 0x1234567890 {}
b : "quoted.name" {}
c : .x.y {}
d : 1.5 {}
e : abcdefghijkl.abcdefghijkl.a.b.c.d.e.f.g.h {}
}
)",
      // Without the magic word: a list of units when a brace or "::" occurs
      // anywhere, else a list of attributes.
      "unit_a : x { a: 1 }\nunit_b : y {}\n",
      "a::b : x {}",
      "name: 1\nother: \"x\"\n",
      "@include \"a.ukv\"\nname: 1\n",
  };
  for (const char* text : cases) {
    const check_result_t result = check(text);
    EXPECT_TRUE(result.accepted) << text;
    EXPECT_EQ(result.errors, std::vector<std::string>{}) << text;
  }
  // Token texts are kept to 255 characters, but a long string is checked for
  // UTF-8 in full: a cut through a character is no fault of the text.
  const std::string long_string = "a: \"" + std::string(254, 'x') + "\xC3\xA9\"\n";
  const check_result_t result = check(long_string);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.errors, std::vector<std::string>{});
}

struct refused_case_t {
  std::string text;
  std::vector<std::string> errors;
};

TEST(strict_unit_text, refuses_and_reports_with_lines_and_names) {
  const std::string head = "UkvNunit\n{\n";
  const refused_case_t cases[] = {
      // The unit name's limits.
      {"UkvNunit\n{\nunit_type : abcdefghijklm\n{\n}\n}\n",
       {at(3, "Token component longer than 12 characters (unit type: unit_type)")}},
      {"UkvNunit\n{\nu : a.b.c.d.e.f.g.h.i.j.k {}\n}\n",
       {at(3, "Token components more that 10 allowed component count (unit type: u)")}},
      {"UkvNunit\n{\nu : \"a.b.c.d.e.f.g.h.i.j.abcdefghijklmnopq\" {}\n}\n",
       {at(3, "Token components more that 10 allowed component count (unit type: u)")}},
      {"UkvNunit\n{\nu : a.abcdefghijklmnopqrstuvwxyz1234 {}\n}\n",
       {at(3, "Token component longer than 12 characters (unit type: u)")}},
      {"UkvNunit\n{\nu : 0x1234567890abc {}\n}\n",
       {at(3, "Token component longer than 12 characters (unit type: u)")}},
      {"UkvNunit\n{\nu : -1.5 {}\n}\n", {at(3, "Invalid token value -1.5 (unit type: u)")}},
      // Two problems on one line give one message.
      {"UkvNunit\n{\nu : abcdefghijklmn.abcdefghijklmnop { a: 1 ~ }\n}\n",
       {at(3, "Token component longer than 12 characters (unit type: u)")}},
      // Missing punctuation that the grammar accepts but reports.
      {"UkvNunit\nu : x {\n}\n}\n", {at(2, "Missing opening { after file magic (attribute: )")}},
      {"UkvNunit\n{\nu x {\n}\n}\n", {at(3, "Missing ':' between unit type and unit name (unit type: u)")}},
      {"UkvNunit\n{\nu : x\n a: 1\n}\n}\n", {at(4, "Missing opening { in unit (unit type: u)")}},
      // Directives.
      {"UkvNunit\n@include \"Cap.ukv\"\n{\n}\n",
       {at(2, "Incorrect directive or ukv included file missing (attribute: )")}},
      {"UkvNunit\n{\n}\n@include \"a.ukv\"", {at(4, "Incorrect directive or ukv included file missing (attribute: )")}},
      {"UkvNunit\n{\n}\n@", {at(4, "Invalid file termination (attribute: )")}},
      // Text after the end, an unknown character.
      {"UkvNunit\n{\n}\nx\n", {at(4, std::string(syntax_error) + " (attribute: )")}},
      {"a: 1 ~\n", {at(1, "Invalid character '~' (attribute: a)")}},
      // A comment runs to its line end; without one it is read as text.
      {"a: 1\n# end", {at(2, "Invalid character '#' (attribute: a)")}},
      {head + "u : x {\nlist[3] ~: 1\n}\n}\n", {at(4, "Invalid character '~' (unit type: u, attribute list[])")}},
      // Strings.
      {"a: \"x\\ty\"\n", {at(1, "Invalid escape sequence in string (attribute: a)")}},
      {"a: \"x\\qy\\x4\"\n", {at(1, "Invalid escape sequence in string (attribute: a)")}},
      {"a: 1\nb: \"first\n\xC3\x28\"\n", {at(2, "Invalid UTF-8 in string \"first\n\xC3(\" (attribute: b)")}},
      {head + "u : x {\na: \"abc\n\n",
       {at(4, "Incomplete string error (unit type: u, attribute a)"),
        at(6, std::string(syntax_error) + " (unit type: u, attribute a)")}},
      {head + "/* open\n\n", {at(3, "Incomplete multiline comment error (attribute: )"),
                              at(5, std::string(syntax_error) + " (attribute: )")}},
      // A brace anywhere (here in a string) makes the text a list of units.
      {"name: \"{\"\n", {at(1, std::string(syntax_error) + " (unit type: name)")}},
      // A missing value or a vector of the wrong size.
      {head + "u : x {\na: }\n}\n", {at(4, std::string(syntax_error) + " (unit type: u, attribute a)")}},
      {head + "u : x {\na: (1, 2, 3) (1, 2)\nb: 1\n}\n}\n",
       {at(4, std::string(syntax_error) + " (unit type: u, attribute a)")}},
      // After an attribute taken by its error alternative nothing is printed
      // until a good attribute or unit completes.
      {"x y: 1\n@bad\n", {at(1, std::string(syntax_error) + " (attribute: x)")}},
      {"x y: 1\n@bad\nz: 2\n~\n",
       {at(1, std::string(syntax_error) + " (attribute: x)"), at(4, "Invalid character '~' (attribute: z)")}},
      {"v : x { a b: 1\n~ }\nw : y { c: 1 }\nz : abcdefghijklmn {}\n",
       {at(1, std::string(syntax_error) + " (unit type: v, attribute a)"),
        at(4, "Token component longer than 12 characters (unit type: z)")}},
      // No new syntax error until three tokens were shifted.
      {head + "u : x {\na: ]\nb: ]\n}\n}\n", {at(4, std::string(syntax_error) + " (unit type: u, attribute a)")}},
  };
  for (const refused_case_t& c : cases) {
    const check_result_t result = check(c.text);
    EXPECT_FALSE(result.accepted) << c.text;
    EXPECT_EQ(result.errors, c.errors) << c.text;
  }
}

TEST(strict_unit_text, reads_a_file_from_its_start) {
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create(file));
  const std::string text = "UkvNunit\n{\nu : x {\n\tname: \"a\"\n}\n}\n";
  ASSERT_TRUE(file->write(text.data(), text.size()));
  {
    message_capture_t capture;
    EXPECT_TRUE(read_strict_unit_text("proj", "/a.ukv", file.get()));
    EXPECT_TRUE(capture.messages.empty());
  }
}

}  // namespace
}  // namespace zarun::test

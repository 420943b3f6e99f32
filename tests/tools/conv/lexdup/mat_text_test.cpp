/*
 * Runs the material text check over literal texts and compares both its verdict and the exact
 * messages it reports. The in-memory cases go through check(), which captures the messages of one
 * run, while at() builds the expected form of each, so the two must use the same source and file
 * names. Accepted texts must leave no message; refused ones must give the listed messages in
 * order. The last test takes the same sample text through a memory file and the file reader
 * instead.
 */
#include "mat_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/message_capture.h"
#include "text_check_support.h"

namespace zarun::test {
namespace {

check_result_t check(const std::string& text) {
  // The runner passes on only bytes and a length, so the lambda supplies the two names that at()
  // repeats in its prefix.
  return run_text_check([](const char* data, size_t size) { return check_mat_text("proj", "/m.mat", data, size); }, text);
}

// Lines count from 1: at(2, "x") gives "[proj] /m.mat(2): x".
std::string at(unsigned line, const std::string& text) {
  return "[proj] /m.mat(" + std::to_string(line) + "): " + text;
}

// Compared verbatim, including the two spaces after "error."; each expected message adds the
// attribute suffix itself.
const char syntax_error[] = "syntax error.  Most likely missing '{', '}', '[', ']', ',' or attribute value.";

// The shape the runtime material writer gives its texts.
const char written[] =
    "effect : \"zolk.dif.spec.rfx\" {\n"
    "\tshininess : 24.000000\n"
    "\tdiffuse : { 1.000000 , 0.500000 , 0.250000 }\n"
    "\ttint : { 1.000000 , 0.000000 , -0.000000 , 1.000000 }\n"
    "\toffset : { 0.000000 , 1.000000 }\n"
    "\tlayers : -3\n"
    "\tsubstance : \"metal-2_b\"\n"
    "\ttexture : \"texture_base\" {\n"
    "\t\tsource : \"/vehicle/car/body.tobj\"\n"
    "\t\tsampler : default\n"
    "\t}\n"
    "\ttexture : \"texture_nmap\" {\n"
    "\t\tsource : \"/vehicle/car/body_nm.tobj\"\n"
    "\t\tmin_filter : linear\n"
    "\t\tu_address : clamp_to_border\n"
    "\t\taniso : 4\n"
    "\t}\n"
    "\ttexture : \"texture_spec\" {\n"
    "\t\tsource : \"/vehicle/car/body_spec.tobj\"\n"
    "\t}\n"
    "}";

TEST(mat_text, accepts_well_formed_texts) {
  const char* const cases[] = {
      written,
      "material : \"a\" {}",
      "material:\"a\"{}\r\n",
      // Keywords with and without indices, every number form, comments.
      "# comment\n"
      "material : \"m.rfx\" { // comment\n"
      "\taux[0] : 1.5e2\n"
      "\taux : .5\n"
      "\tcolor[+2] : { 1 , 2. , 3E-1 }\n"
      "\tcolor : { -1 , 2 , 3 , 4 }\n"
      "\ttexture_name[1] : \"a.tobj\"\n"
      "\ttexture_name : \"b.tobj\"\n"
      "\ttexture[2] : \"/b.tobj\"\n"
      "\ttexture : \"c\"\n"
      "\tname_2 : \"x\"\n"
      "}\n",
  };
  for (const char* text : cases) {
    const check_result_t result = check(text);
    EXPECT_TRUE(result.accepted) << text;
    EXPECT_EQ(result.errors, std::vector<std::string>{}) << text;
  }
}

struct refused_case_t {
  std::string text;
  std::vector<std::string> errors;
};

TEST(mat_text, refuses_and_reports_with_lines_and_names) {
  const std::string head = "effect : \"a.rfx\" {\n";
  const refused_case_t cases[] = {
      {"", {at(1, std::string(syntax_error) + " (attribute: )")}},
      {head + "\tshininess 2.0\n}", {at(2, "Missing ':' (attribute: shininess)")}},
      {"effect \"a.rfx\" {\n}", {at(1, "Missing ':' (attribute: effect)")}},
      {"effect : \"a.rfx\"\n\tshininess : 2.0\n}", {at(2, "Missing '{' (attribute: shininess)")}},
      {head + "\taux[-1] : 1\n}", {at(2, "Negative integer as index (attribute: aux)")}},
      {head + "\taux[\n-1\n] : 1\n}", {at(3, "Negative integer as index (attribute: aux)")}},
      {head + "\tcolor[] : 1\n}", {at(2, "Missing attribute index (attribute: color)")}},
      // Two problems on one line give one message.
      {head + "\taux[] 1\n}", {at(2, "Missing attribute index (attribute: aux)")}},
      {head + "\tname : \"a b\"\n}", {at(2, "Invalid string \"a b\" (attribute: name)")}},
      {head + "\tname : \"\"\n}", {at(2, "Invalid string \"\" (attribute: name)")}},
      {head + "\tname : \"open\n}", {at(2, "Invalid string \"open\n}\" (attribute: name)"),
                                      at(3, std::string(syntax_error) + " (attribute: name)")}},
      {"Effect : \"a.rfx\" {\n}", {at(1, "Invalid character 'E' (attribute: )")}},
      {head + "\tshininess : 1 ;\n}", {at(2, "Invalid character ';' (attribute: shininess)")}},
      // Recovery: tokens are dropped up to the next colon and its value.
      {head + "\tx : \"s\" ,\n\ty : 1\n}", {at(2, std::string(syntax_error) + " (attribute: x)")}},
      {head + "\tx : { 1 }\n\ty : 2\n\tz 3\n}",
       {at(2, std::string(syntax_error) + " (attribute: x)"), at(4, "Missing ':' (attribute: z)")}},
      {head + "\ttexture : \"t\" {\n\t\taniso : 4 , \n\t}\n}",
       {at(3, std::string(syntax_error) + " (attribute: aniso)")}},
      // Text after the end; an end inside the recovery.
      {head + "}\n}", {at(3, std::string(syntax_error) + " (attribute: effect)")}},
      {head + "}\nx", {at(3, std::string(syntax_error) + " (attribute: x)")}},
      {head + "\tx : ,", {at(2, std::string(syntax_error) + " (attribute: x)")}},
  };
  for (const refused_case_t& c : cases) {
    const check_result_t result = check(c.text);
    EXPECT_FALSE(result.accepted) << c.text;
    EXPECT_EQ(result.errors, c.errors) << c.text;
  }
}

TEST(mat_text, reads_a_file_from_its_start) {
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create(file));
  // The array's size counts the terminating zero, which must not become a byte of the file.
  ASSERT_TRUE(file->write(written, sizeof(written) - 1));
  message_capture_t capture;
  // Nothing rewinds the file after the write, so the reader has to go back by itself; reading on
  // from the end would yield an empty text, which is refused.
  EXPECT_TRUE(read_mat_text("proj", "/m.mat", file.get()));
  EXPECT_TRUE(capture.messages.empty());
}

}  // namespace
}  // namespace zarun::test

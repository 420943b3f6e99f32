/*
 * Runs the lexdup program on prepared source files and checks what it leaves behind: the copied
 * text in the cache, the dependency file that names the source, the exit code and the error
 * output. A test writes its sources, runs the program with a command line and reads both trees
 * back. GoogleTest builds a new fixture object for each test, so each has its own
 * program_install_t, while several runs within one test share it and see each other's files. Where
 * several inputs are given in one run, the expected exit code is the number of inputs that failed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_install.h"
#include "program_process.h"

namespace zarun::test {
namespace {

class lexdup_test : public ::testing::Test {
 protected:
  lexdup_test() { install.add_program("lexdup"); }
  program_run_t lexdup(const std::vector<std::string>& arguments) const { return install.run("lexdup", arguments); }
  program_install_t install;
};

TEST_F(lexdup_test, copies_a_text_without_carriage_returns_and_records_its_source) {
  // Besides the line ends, the text has a lone carriage return inside a quoted value and another
  // at the very end. Both must go too: the copy drops the byte wherever it stands and does not
  // just translate line ends.
  write_file(install.source("/unit/car.ukv"), "UkvNunit\r\n{\r\n\tname: \"a\rb\"\r\n}\r\n\r");
  const program_run_t run = lexdup({"/unit/car.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(install.cache("/unit/car.ukv")), "UkvNunit\n{\n\tname: \"ab\"\n}\n");
  // The dependency file ends its own lines with carriage return and line feed, unlike the copied
  // text.
  EXPECT_EQ(read_file(install.dep("/unit/car.ukv")), "version:1\r\n/unit/car.ukv\r\n");
  // The output is the only entry of its folder, so a temporary file left next to it would fail the
  // test.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(install.cache("/unit")), {}), 1);
}

// Texts of sizes around the blocks the copies move (4 KiB, 1 MiB), with
// carriage returns on either side of every block edge and a last one at the
// very end; with and without the unit-text check.
TEST_F(lexdup_test, copies_texts_of_any_size_whole) {
  struct case_t {
    const char* name;
    // Size in bytes before carriage returns are dropped. For 4095, 64 lines lose two each, which
    // leaves 3967; for 4097 the one byte after the last full line is a carriage return as well,
    // which leaves 3968.
    size_t size;
    // Null runs without -format. The text then ends in a carriage return, while the checked text
    // must keep its final line feed: 1 MiB + 4096 is a multiple of 64, so its last byte is one.
    const char* format;
  };
  const case_t cases[] = {
      {"/empty.ukv", 0, nullptr},        {"/one.ukv", 1, nullptr},
      {"/small.ukv", 4095, nullptr},     {"/block.ukv", 4097, nullptr},
      {"/large.ukv", (3u << 20) + 5, nullptr}, {"/checked.ukv", (1u << 20) + 4096, "ukv"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // A comment line per 64 bytes keeps the text a valid unit file (whose
    // last line must end with a line feed).
    std::string text;
    std::string expected;
    for (size_t i = 0; i < c.size; ++i) {
      char ch = i % 64 == 0 ? '#' : i % 64 == 63 ? '\n' : 'x';
      // Offsets 1 and 62 of each line put carriage returns close to both sides of every multiple
      // of 64, and so of every block edge: around 4096 they stand at 4094 and 4097. For a size of
      // 1 the only byte becomes a carriage return and the expected copy is empty.
      if (i % 64 == 1 || i % 64 == 62 || (i + 1 == c.size && c.format == nullptr)) ch = '\r';
      text += ch;
      if (ch != '\r') expected += ch;
    }
    write_file(install.source(c.name), text);
    std::vector<std::string> arguments = {c.name, "-root", "proj"};
    if (c.format != nullptr) arguments.insert(arguments.end(), {"-format", c.format});
    const program_run_t run = lexdup(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string written = read_file(install.cache(c.name));
    EXPECT_EQ(written.size(), expected.size());
    // Compared as a bool because EXPECT_EQ would print both texts, up to 3 MiB each, on a failure;
    // the size check above already gives a readable hint.
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(read_file(install.dep(c.name)), std::string("version:1\r\n") + c.name + "\r\n");
  }
}

TEST_F(lexdup_test, inputs_stand_anywhere_but_right_after_an_option) {
  write_file(install.source("/a.ukv"), "a: 1");
  write_file(install.source("/b.ukv"), "b: 2");
  write_file(install.source("/c.ukv"), "c: 3");
  const program_run_t run = lexdup({"/a.ukv", "-format", "/b.ukv", "-root", "proj"});
  // "/b.ukv" is the value of -format.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("lexdup: invalid format type: /b.ukv"));
  // The first input stands before the bad option and still is not copied: the format value is
  // judged before any input is handled.
  EXPECT_FALSE(exists(install.cache("/a.ukv")));

  // An argument after an option's first value is another value of it for
  // the option, but an input for the walk over the command line.
  const program_run_t ok = lexdup({"/a.ukv", "-root", "proj", "-format", "ukv", "/c.ukv"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_EQ(read_file(install.cache("/a.ukv")), "a: 1");
  EXPECT_EQ(read_file(install.cache("/c.ukv")), "c: 3");
  EXPECT_FALSE(exists(install.cache("/b.ukv")));
}

TEST_F(lexdup_test, refuses_format_values_other_than_ukv_and_mat) {
  write_file(install.source("/a.ukv"), "a");
  // The values cover wrong case, a longer word and a shorter one, so neither a prefix match nor a
  // comparison that ignores case would pass.
  for (const char* value : {"UKV", "ukvx", "uk", "Mat"}) {
    const program_run_t run = lexdup({"/a.ukv", "-root", "proj", "-format", value});
    EXPECT_EQ(run.exit_code, 1) << value;
    EXPECT_EQ(run.err, error_line(std::string("lexdup: invalid format type: ") + value));
  }
  // With -format as the last argument the value is reported as empty, and the run fails just as
  // with a wrong value.
  const program_run_t no_value = lexdup({"/a.ukv", "-root", "proj", "-format"});
  EXPECT_EQ(no_value.exit_code, 1);
  EXPECT_EQ(no_value.err, error_line("lexdup: invalid format type: "));
  EXPECT_FALSE(exists(install.cache("/a.ukv")));
  write_file(install.source("/a.mat"), "material : \"a\" {}");
  const program_run_t mat = lexdup({"/a.mat", "-root", "proj", "-format", "mat"});
  EXPECT_EQ(mat.exit_code, 0) << mat.err;
}

TEST_F(lexdup_test, checks_text_unit_files_before_copying_them) {
  write_file(install.source("/unit/bad.ukv"), "UkvNunit\r\n{\r\nvehicle : abcdefghijklm\r\n{\r\n}\r\n}\r\n");
  // The text starts with a UTF-8 byte order mark, which the check must accept and the copy must
  // keep. It follows the bad file on the command line, so it also shows that one refused input
  // does not stop the next.
  write_file(install.source("/unit/good.ukv"), "\xEF\xBB\xBFUkvNunit\r\n{\r\nvehicle : car\r\n{\r\n\tname: \"a\"\r\n}\r\n}\r\n");
  const program_run_t run = lexdup({"/unit/bad.ukv", "/unit/good.ukv", "-root", "proj", "-format", "ukv"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            error_line("[proj] /unit/bad.ukv(3): Token component longer than 12 characters (unit type: vehicle)") +
                error_line("/unit/bad.ukv: Failed to parse resource data successfully."));
  EXPECT_FALSE(exists(install.cache("/unit/bad.ukv")));
  EXPECT_FALSE(exists(install.dep("/unit/bad.ukv")));
  EXPECT_EQ(read_file(install.cache("/unit/good.ukv")),
            "\xEF\xBB\xBFUkvNunit\n{\nvehicle : car\n{\n\tname: \"a\"\n}\n}\n");
  EXPECT_EQ(read_file(install.dep("/unit/good.ukv")), "version:1\r\n/unit/good.ukv\r\n");

  // Without -format nothing is checked.
  EXPECT_EQ(lexdup({"/unit/bad.ukv", "-root", "proj"}).exit_code, 0);
  EXPECT_TRUE(exists(install.cache("/unit/bad.ukv")));
}

TEST_F(lexdup_test, checks_material_texts_before_copying_them) {
  // Two errors on two lines: both are reported, so the check goes on after the first, yet the file
  // counts once in the exit code.
  write_file(install.source("/m/bad.mat"), "effect : \"a.rfx\" {\r\n\taux[-1] : 1\r\n\tname : \"a b\"\r\n}");
  write_file(install.source("/m/good.mat"),
             "effect : \"a.rfx\" {\r\n\tshininess : 2.000000\r\n\ttexture : \"base\" {\r\n"
             "\t\tsource : \"/t/a.tobj\"\r\n\t\tsampler : default\r\n\t}\r\n}");
  const program_run_t run = lexdup({"-root", "proj", "-format", "mat", "/m/bad.mat", "/m/good.mat"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("[proj] /m/bad.mat(2): Negative integer as index (attribute: aux)") +
                         error_line("[proj] /m/bad.mat(3): Invalid string \"a b\" (attribute: name)") +
                         error_line("/m/bad.mat: Failed to parse resource data successfully."));
  EXPECT_FALSE(exists(install.cache("/m/bad.mat")));
  EXPECT_FALSE(exists(install.dep("/m/bad.mat")));
  EXPECT_EQ(read_file(install.cache("/m/good.mat")),
            "effect : \"a.rfx\" {\n\tshininess : 2.000000\n\ttexture : \"base\" {\n"
            "\t\tsource : \"/t/a.tobj\"\n\t\tsampler : default\n\t}\n}");

  // A text unit file is no material text.
  write_file(install.source("/m/unit.ukv"), "UkvNunit\n{\n}\n");
  const program_run_t unit = lexdup({"/m/unit.ukv", "-root", "proj", "-format", "mat"});
  EXPECT_EQ(unit.exit_code, 1);
  EXPECT_FALSE(exists(install.cache("/m/unit.ukv")));
}

TEST_F(lexdup_test, counts_inputs_that_cannot_be_opened) {
  write_file(install.source("/a.ukv"), "a");
  const program_run_t run = lexdup({"/missing.ukv", "/a.ukv", "/gone.ukv", "-root", "proj"});
  // Two of the three inputs fail, and the readable one between them is still copied.
  EXPECT_EQ(run.exit_code, 2);
  const std::string reason = error_line("[fs] Reason: No such file or directory");
  EXPECT_EQ(run.err, error_line("/missing.ukv: Unable to open file") + reason +
                         error_line("/gone.ukv: Unable to open file") + reason);
  EXPECT_EQ(read_file(install.cache("/a.ukv")), "a");
  EXPECT_FALSE(exists(install.dep("/missing.ukv")));
}

TEST_F(lexdup_test, an_input_climbing_out_of_the_project_is_not_read) {
  // The file really exists one level above the project folder, so the refusal cannot come from a
  // path that leads nowhere.
  write_file(install.root() + "/secret.ukv", "secret");
  // No source is written into the project here, so its folder has to be made explicitly.
  std::filesystem::create_directories(install.source(""));
  const program_run_t run = lexdup({"/../secret.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("/../secret.ukv: Unable to open file"), std::string::npos) << run.err;
}

TEST_F(lexdup_test, a_failed_rewrite_leaves_no_output_that_passes_as_fresh) {
  write_file(install.source("/a.ukv"), "new");
  // An assertion that stops the test, since the steps below need the first output to be in place
  // before it is swapped for a folder.
  ASSERT_EQ(lexdup({"/a.ukv", "-root", "proj"}).exit_code, 0);
  // The output's place is taken by a folder: the finished copy cannot be put
  // in place.
  std::filesystem::remove(install.cache("/a.ukv"));
  std::filesystem::create_directories(install.cache("/a.ukv/x"));
  const program_run_t run = lexdup({"/a.ukv", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(error_line("/a.ukv: Failed to write back the filtered data from the target memory file.")),
            std::string::npos)
      << run.err;
  // The first run recorded a dependency file. If it survived the failed second run, it would vouch
  // for an output that is not there.
  EXPECT_FALSE(exists(install.dep("/a.ukv")));
  // No buffer is left behind, whatever its name: the output's place holds a
  // folder, so the cache and the dependency tree hold no file at all.
  std::vector<std::string> files;
  for (const auto& [name, bytes] : tree_snapshot(install.root() + "/rsrc")) {
    if (bytes != "<dir>") files.push_back(name);
  }
  EXPECT_EQ(files, std::vector<std::string>{});
}

}  // namespace
}  // namespace zarun::test

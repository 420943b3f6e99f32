// wnm2zan end to end: the compiled animation of a fixture byte for byte, its
// dependency file with the skeleton, the command line, and what each failing
// input leaves in the cache.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "program_install.h"
#include "qvcore/hash/city_hash.h"

namespace zarun::test {
namespace {

// Converts small animations with the installed program and checks the streams, the exit code, the
// compiled file and the dependency file. The skeleton is the second source throughout: its name is
// resolved from the animation's folder, its path is hashed into the output, and the dependency
// file lists it. Some tests take stored fixtures, others build text from a one-bone skeleton and a
// matching animation. Two tests bring in a second program, one to compare hashes with a compiled
// geometry and one to let the driver decide what needs converting. Sources must be written before
// a run, as the converter reads them from the install.
const std::string fixtures = std::string(ZARUN_TEST_FIXTURES_DIR) + "/wnm2zan";

// The bone's name is the one that animation() gives its channel; the two belong together.
const std::string one_bone_skeleton =
    "Header { FormatVersion: 1 Source: \"t\" Type: \"skeleton\" Name: \"s\" }\nGlobal { BoneCount: 1 }\n"
    "Bones { 0 ( Name: \"root\" Parent: \"\" Matrix: ( 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 "
    "0.0 1.0 ) ) }\n";

// An animation of one bone channel "root" over `skeleton`, whose matrix
// stream is of `matrix_format`.
std::string animation(const std::string& skeleton, const std::string& matrix_format = "FLOAT4X4") {
  // The number of values has to suit the format, sixteen or four. That way the FLOAT4 variant
  // still parses and its failure comes from the builder, which is what the failing build case
  // needs. A format of another width would need its own value here.
  const std::string value = matrix_format == "FLOAT4X4"
                                ? "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0"
                                : "1.0 0.0 0.0 0.0";
  // The skeleton's name goes in unchanged, so callers write it relative to the animation's folder:
  // from /anim, "../skel/s.wsk" means /skel/s.wsk.
  return "Header { FormatVersion: 3 Source: \"t\" Type: \"animation\" Name: \"a\" }\n"
         "Global { Skeleton: \"" +
         skeleton +
         "\" TotalTime: 0 BoneChannelCount: 1 CustomChannelCount: 0 }\n"
         "BoneChannel { Name: \"root\" StreamCount: 2 KeyframeCount: 1\n"
         "  Stream { Format: FLOAT Tag: \"_TIME\" 0 ( 1.0 ) }\n"
         "  Stream { Format: " +
         matrix_format + " Tag: \"_MATRIX\" 0 ( " + value + " ) } }\n";
}

class wnm2zan_test : public ::testing::Test {
 protected:
  wnm2zan_test() {
    install.add_program("wnm2zan");
    std::filesystem::create_directories(install.source("/anim"));
  }
  program_run_t wnm2zan(const std::vector<std::string>& arguments) const { return install.run("wnm2zan", arguments); }
  // The line that follows a failed open on stderr, with the system's own words for the error.
  std::string reason(const char* text) const { return error_line(std::string("[fs] Reason: ") + text); }
  program_install_t install;
};

TEST_F(wnm2zan_test, converts_an_animation_byte_for_byte_and_lists_its_skeleton) {
  write_file(install.source("/skel/one.wsk"), read_file(fixtures + "/skel/one.wsk"));
  write_file(install.source("/anim/idle.wnm"), read_file(fixtures + "/anim/idle.wnm"));
  const program_run_t run = wnm2zan({"/anim/idle.wnm", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // The skeleton is listed as folder plus name, with the ".." still in it.
  EXPECT_EQ(read_file(install.dep("/anim/idle.zan")), "version:3\r\n/anim/idle.wnm\r\n/anim/../skel/one.wsk\r\n");
  // Unsigned because values above 0x7F in braces would be a narrowing error for a signed char. The
  // stated size turns a surplus byte into a compile error, while a forgotten one would be filled
  // with zero and show up in the comparison.
  const unsigned char expected[145] = {
      0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x2D, 0xF8, 0xDB, 0x11,  //
      0xCE, 0xD3, 0x2D, 0xD5, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  //
      0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x00, 0x00,  //
      0x54, 0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x59, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00,  //
      0x9D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,  //
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,  //
      0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80,  //
      0x3F};
  // The length is passed because the data has zero bytes. Without it the string would end at the
  // second byte and hold one character.
  EXPECT_EQ(read_file(install.cache("/anim/idle.zan")), std::string(reinterpret_cast<const char*>(expected), 145));
}

// Unlike the geometry converter, this program prints no usage text, and a root without an input
// counts as success with nothing to do.
TEST_F(wnm2zan_test, command_line) {
  write_file(install.source("/skel/s.wsk"), one_bone_skeleton);
  // A valid animation with its skeleton is in place, so the case that gives -V after an input
  // converts nothing because of -V and not because the input is unusable.
  write_file(install.source("/anim/a.wnm"), animation("../skel/s.wsk"));
  struct case_t {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"nothing", {}, 1, "", error_line("wnm2zan: not enough parameters")},
      {"version", {"-V"}, 0, "version:3\r\n", ""},
      {"version with an input converts nothing", {"/anim/a.wnm", "-root", "proj", "-V"}, 0, "version:3\r\n", ""},
      {"a root and no input", {"-root", "proj"}, 0, "", ""},
      {"no root", {"/anim/a.wnm"}, 1, "",
       error_line("missing root parameter") + error_line("failed to determine root directory")},
      {"another extension", {"/anim/a.WNM", "-root", "proj"}, 1, "",
       error_line("/anim/a.WNM: invalid filename (should end with '.wnm')")},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    const program_run_t run = wnm2zan(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // The cases share one cache and none of them may convert, so an output left by one would also
    // fail the cases after it.
    EXPECT_FALSE(exists(install.cache("/anim/a.zan")));
  }
}

// Inputs that fail: what is reported, and whether an earlier output stays.
// An input or skeleton that cannot be read leaves the last good output as
// it was (its dependency file names the changed source, so it is stale); a
// build that fails removes it.
TEST_F(wnm2zan_test, failing_inputs_report_and_leave_the_cache_consistent) {
  write_file(install.source("/skel/s.wsk"), one_bone_skeleton);
  write_file(install.source("/skel/bad.wsk"), "Header {");
  // "/anim/" is 6 bytes, so the joined path has 6 + 250 = 256, one more than the limit.
  const std::string long_name(250, 'k');
  struct case_t {
    const char* what;
    // The empty text stands for a missing file, so an input that exists but is empty cannot be put
    // in this table.
    std::string text;  // of /anim/a.wnm; empty: no such file
    std::string error;  // the input's own error
    bool output_stays;
  } cases[] = {
      {"no input", "", "/anim/a.wnm: cannot open file", true},
      {"an input that does not parse", "Header {", "/anim/a.wnm: parse error", true},
      {"no skeleton", animation("../skel/none.wsk"), "/anim/../skel/none.wsk: cannot open file", true},
      {"a skeleton that does not parse", animation("../skel/bad.wsk"), "error parsing /anim/../skel/bad.wsk", true},
      {"a skeleton path of 256 bytes", animation(long_name), "/anim/a.wnm: skeleton path is longer than 255 bytes",
       true},
      {"a build that fails", animation("../skel/s.wsk", "FLOAT4"),
       "/anim/a.wnm: _MATRIX bone 'root' stream has incorrect format", false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round first puts back a good source and converts it, since whether an output stays can
    // be seen only if there is one. This also makes the cases independent of their order, even
    // after a case that removes the output.
    write_file(install.source("/anim/a.wnm"), animation("../skel/s.wsk"));
    ASSERT_EQ(wnm2zan({"/anim/a.wnm", "-root", "proj"}).exit_code, 0);
    const std::string good = read_file(install.cache("/anim/a.zan"));
    // The good source has to go, or the case without an input would convert it again and succeed.
    std::filesystem::remove(install.source("/anim/a.wnm"));
    if (!c.text.empty()) write_file(install.source("/anim/a.wnm"), c.text);
    const program_run_t run = wnm2zan({"/anim/a.wnm", "-root", "proj"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // Messages of the builder name the file by its location.
    EXPECT_NE(run.err.find(c.error + "\r\n"), std::string::npos) << run.err;
    EXPECT_EQ(exists(install.cache("/anim/a.zan")), c.output_stays);
    // Output and dependency file share one fate. If one stayed without the other, the cache would
    // hold an output with no record of its sources, or a record of an output that is gone.
    EXPECT_EQ(exists(install.dep("/anim/a.zan")), c.output_stays);
    if (c.output_stays) {
      // Existence is not enough: a failed run that had begun to overwrite the file would leave
      // other bytes.
      EXPECT_EQ(read_file(install.cache("/anim/a.zan")), good);
    }
  }
}

// A missing skeleton with no earlier output: nothing at all in the cache.
TEST_F(wnm2zan_test, a_missing_skeleton_writes_nothing) {
  write_file(install.source("/anim/a.wnm"), animation("../skel/none.wsk"));
  const program_run_t run = wnm2zan({"/anim/a.wnm", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("/anim/../skel/none.wsk: cannot open file") + reason("No such file or directory"));
  for (const std::string& tree : {install.cache(""), install.dep("")}) {
    // The folder may not have been created at all, and the directory iterator throws on a path
    // that does not exist.
    if (!exists(tree)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) {
      // Folders may be left behind; a regular file at any depth may not.
      EXPECT_FALSE(entry.is_regular_file()) << entry.path();
    }
  }
}

// The skeleton's resource path cannot be collapsed (after "/anim/.." the
// name "..s.wsk" reads as a parent reference at offset 1): the hash stays 0,
// the conversion goes on.
TEST_F(wnm2zan_test, a_skeleton_path_that_does_not_collapse_keeps_hash_zero) {
  // To the file system this is an ordinary name in the project's root that happens to begin with
  // two dots, so the skeleton opens and is read without trouble.
  write_file(install.source("/..s.wsk"), one_bone_skeleton);
  write_file(install.source("/anim/a.wnm"), animation("../..s.wsk"));
  const program_run_t run = wnm2zan({"/anim/a.wnm", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The text stops at the bracket, leaving open how the path is spelled after it.
  EXPECT_NE(run.err.find("[wsk] Error computing skeleton hash! ("), std::string::npos) << run.err;
  const std::string zan = read_file(install.cache("/anim/a.zan"));
  ASSERT_GE(zan.size(), 84u);
  // Bytes 12 to 19 hold the skeleton hash. The string is built by count, as a literal of zero
  // bytes would come out empty.
  EXPECT_EQ(zan.substr(12, 8), std::string(8, '\0'));
  EXPECT_EQ(read_file(install.dep("/anim/a.zan")), "version:3\r\n/anim/a.wnm\r\n/anim/../..s.wsk\r\n");
}

// Two of the four fail for different reasons, b.wnm by its missing skeleton and none.wnm by its
// own absence, and both count alike. The good input placed last shows that work goes on after
// failures.
TEST_F(wnm2zan_test, counts_the_failed_inputs) {
  write_file(install.source("/skel/s.wsk"), one_bone_skeleton);
  write_file(install.source("/anim/a.wnm"), animation("../skel/s.wsk"));
  write_file(install.source("/anim/b.wnm"), animation("../skel/none.wsk"));
  write_file(install.source("/anim/c.wnm"), animation("../skel/s.wsk"));
  const program_run_t run = wnm2zan({"/anim/a.wnm", "/anim/b.wnm", "/anim/none.wnm", "/anim/c.wnm", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(exists(install.cache("/anim/a.zan")));
  EXPECT_TRUE(exists(install.cache("/anim/c.zan")));
  EXPECT_FALSE(exists(install.cache("/anim/b.zan")));
}

// The geometry converter and the animation converter hash one skeleton the
// same way, from different folders: the engine pairs a compiled geometry
// with a compiled animation by these 8 bytes.
TEST_F(wnm2zan_test, shares_the_skeleton_hash_with_the_compiled_geometry) {
  // Both converters go into one install, so they read the very same skeleton file.
  install.add_program("wgm2zgo");
  write_file(install.source("/skel/arm.wsk"), read_file(fixtures + "/skel/arm.wsk"));
  write_file(install.source("/models/arm/arm.wgm"), read_file(fixtures + "/models/arm/arm.wgm"));
  write_file(install.source("/anim/wave.wnm"), read_file(fixtures + "/anim/wave.wnm"));
  const program_run_t geometry = install.run("wgm2zgo", {"/models/arm/arm.wgm", "-root", "proj"});
  ASSERT_EQ(geometry.exit_code, 0) << geometry.err;
  const program_run_t run = wnm2zan({"/anim/wave.wnm", "-root", "proj"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string zgo = read_file(install.cache("/models/arm/arm.zgo"));
  const std::string zan = read_file(install.cache("/anim/wave.zan"));
  ASSERT_GE(zgo.size(), 32u);
  ASSERT_GE(zan.size(), 20u);
  // The hash lies at byte 24 in a compiled geometry and at byte 12 in a compiled animation, hence
  // the minimum sizes of 32 and 20 above.
  EXPECT_EQ(zgo.substr(24, 8), zan.substr(12, 8));
  // Equality alone would also hold if both converters had failed to hash and written zeros, so the
  // value is checked too. The length 13 covers "/skel/arm.wsk" without a terminating zero, and the
  // input is the collapsed path.
  const uint64_t hash = city_hash64("/skel/arm.wsk", 13);
  EXPECT_EQ(zan.substr(12, 8), std::string(reinterpret_cast<const char*>(&hash), 8));
}

// Through the driver: the skeleton is the animation's second source, so
// touching it converts the animation again; touching nothing converts
// nothing.
TEST_F(wnm2zan_test, the_driver_converts_again_when_the_skeleton_changes) {
  install.add_program("kovrant");
  // One rule is enough: it sends .wnm sources to wnm2zan and names .zan as the result. The driver
  // is later run from this same folder.
  write_file(install.bin("kovrant.ukv"),
             "UkvNunit\r\n{\r\nconfig : config { rulelists[] : main }\r\n"
             "rulelist : main { elements[] : animations }\r\n"
             "rule : animations { src_extension : \".wnm\"  dst_extension : \".zan\"  converter : wnm2zan }\r\n}\r\n");
  write_file(install.source("/skel/s.wsk"), one_bone_skeleton);
  write_file(install.source("/anim/a.wnm"), animation("../skel/s.wsk"));
  // The captured group is the source path that follows the converter's name on a log line.
  const std::regex converted(R"(\[proj\] wnm2zan (\S+) )");
  // The run is the argument, so it has finished before the log is read. The log must hold that run
  // alone: if lines piled up, the second call would still find the first conversion and the empty
  // list would fail.
  auto conversions = [&](const program_run_t& run) {
    const std::string log = read_file(install.bin("mass_convert.log"));
    EXPECT_EQ(run.exit_code, 0) << run.err << log;
    std::vector<std::string> found;
    for (std::sregex_iterator it(log.begin(), log.end(), converted), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
  };
  const std::vector<std::string> once = {"/anim/a.wnm"};
  EXPECT_EQ(conversions(install.run_in_bin("kovrant", {"-root", "proj", "-update"})), once);
  EXPECT_TRUE(exists(install.cache("/anim/a.zan")));
  // Nothing has changed since the first run, so an unneeded conversion would show up here.
  EXPECT_EQ(conversions(install.run_in_bin("kovrant", {"-root", "proj", "-update"})), std::vector<std::string>{});
  // A minute later than anything written so far.
  struct timespec times[2];
  // Being a minute ahead keeps the skeleton newer than the output even where file times are coarse
  // or the runs follow each other within a second.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(std::time(nullptr) + 60);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, install.source("/skel/s.wsk").c_str(), times, 0), 0);
  // The animation's own source was not touched, so its conversion here is due to the skeleton
  // alone.
  EXPECT_EQ(conversions(install.run_in_bin("kovrant", {"-root", "proj", "-update"})), once);
}

}  // namespace
}  // namespace zarun::test

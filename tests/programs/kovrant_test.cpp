/*
 * Runs the kovrant driver as a separate process over a small project written to disk and judges it
 * from outside: exit code, standard output and error, logs, converted files and dependency files.
 * A test changes the fixture's rules, sources or file times, starts the driver, and reduces the
 * log to a sorted list of converter runs that it compares with the expected list. Runs with
 * -update, -all or -dir are read from mass_convert.log, runs for a target or -source from
 * single_convert.log. A log tells of the latest run only, so it has to be read before the next run
 * that writes the same log. Files are changed only between runs, since freshness is decided from
 * their times and dependency records.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_install.h"

namespace zarun::test {
namespace {

// Text unit files go through lexdup, textures through dupliro (their outputs
// are their own sources), /temp/ is blacklisted, and nothing converts text
// notes. `extra_rules` adds rules to the list.
std::string rules_text(const std::string& extra_rules = "", const std::string& extra_units = "") {
  // A further rule needs both arguments: `extra_rules` lands inside the braces of the rule list
  // and must name the rule with an `elements[]` entry, and `extra_units` lands before the closing
  // brace of the file and must define it.
  return "UkvNunit\r\n{\r\n"
         "config : config { blacklists[] : scratch  rulelists[] : copies }\r\n"
         "blacklist : scratch { elements[] : temp }\r\n"
         "black : temp { pattern : \"/temp/\"  prefix : true }\r\n"
         "rulelist : copies { elements[] : units  elements[] : textures " +
         extra_rules +
         " }\r\n"
         "rule : units { src_extension : \".ukv\"  dst_extension : \".ukv\"  converter : lexdup  options : \"-format "
         "ukv\" }\r\n"
         "rule : textures { src_extension : \".dds\"  dst_extension : \".dds\"  converter : dupliro  "
         "self_dependency : true }\r\n" +
         extra_units + "}\r\n";
}

// The lines end in CR LF on purpose: lexdup writes them without the CR, so a cached unit that
// passed through lexdup differs from a plain copy of its source.
const std::string unit_a = "UkvNunit\r\n{\r\nprop : crate {\r\n  mass : 12.5\r\n}\r\n}\r\n";
const std::string unit_b = "UkvNunit\r\n{\r\nprop : barrel {\r\n}\r\n}\r\n";
// The length has to be given because the text holds zero bytes: built from the literal alone, the
// string would stop after 5 of its 11 bytes. The CR LF inside shows that dupliro leaves line ends
// as they are.
const std::string texture("DDS \x7c\x00\x00\x00\r\n\xff", 11);

// Sets access and modification time alike, to a whole second. The assertion leaves only this
// helper when it fails: the calling test is marked as failed but runs on.
void set_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Drops each CR, also one not followed by LF. The units above have them at line ends only, so the
// result is the text lexdup is expected to write.
std::string without_carriage_returns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// An installation with kovrant, lexdup and dupliro in bin/, the rules file
// beside them and the project "proj": two unit files, a texture, a
// blacklisted draft and a note.
class kovrant_test : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test starts with sources and rules but
  // without outputs of an earlier one. Tests that need other rules overwrite kovrant.ukv before
  // their first run.
  kovrant_test() {
    for (const char* program : {"kovrant", "lexdup", "dupliro"}) install.add_program(program);
    write_file(install.bin("kovrant.ukv"), rules_text());
    write_file(install.source("/units/a.ukv"), unit_a);
    write_file(install.source("/units/b.ukv"), unit_b);
    write_file(install.source("/textures/stone.dds"), texture);
    write_file(install.source("/temp/draft.ukv"), unit_a);
    write_file(install.source("/notes/readme.txt"), "notes\n");
  }

  // The arguments are handed on unchanged, so tests that leave out -root on purpose can use this
  // too.
  program_run_t kovrant(const std::vector<std::string>& arguments) const {
    return install.run_in_bin("kovrant", arguments);
  }
  // Reads the file anew at each call, so the text belongs to the run before the call. Tests of a
  // single target or source have to pass "single_convert.log".
  std::string log(const char* name = "mass_convert.log") const { return read_file(install.bin(name)); }

  // The converter runs a log names, "converter source" each, sorted.
  static std::vector<std::string> conversions(const std::string& log_text) {
    // Only the converters listed here are found, and the blank after the source is part of the
    // match: "[proj] lexdup /units/a.ukv " gives "lexdup /units/a.ukv". Runs of copyfix or
    // lazyconv are left out; a test that wants to see another converter in the result must add its
    // name here.
    static const std::regex line(R"(\[proj\] (lexdup|dupliro|texdup|brokenconv) (\S+) )");
    std::vector<std::string> found;
    // The iterator points into `log_text`, so the text must outlive the loop; the matched parts
    // are copied out as new strings.
    for (std::sregex_iterator it(log_text.begin(), log_text.end(), line), end; it != end; ++it)
      found.push_back((*it)[1].str() + " " + (*it)[2].str());
    // Workers may log their runs in a different order each time, so the list is sorted and
    // expected lists must be written in sorted order. Repeated entries stay, which makes a source
    // converted twice show up as a difference.
    std::sort(found.begin(), found.end());
    return found;
  }

  program_install_t install;
};

// The full conversion of the fixture's project in sorted order. The blacklisted draft and the note
// without a rule are missing from it by design.
const std::vector<std::string> everything = {"dupliro /textures/stone.dds", "lexdup /units/a.ukv",
                                             "lexdup /units/b.ukv"};

// Follows one update from the outputs to the exact form of the log, then updates again to show
// that fresh outputs are left alone.
TEST_F(kovrant_test, update_converts_the_project_once) {
  const program_run_t run = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(install.cache("/units/a.ukv")), without_carriage_returns(unit_a));
  EXPECT_EQ(read_file(install.cache("/units/b.ukv")), without_carriage_returns(unit_b));
  EXPECT_EQ(read_file(install.cache("/textures/stone.dds")), texture);
  // The record is a version line followed by the sources, one to a line with CR LF, here just the
  // unit itself.
  EXPECT_EQ(read_file(install.dep("/units/a.ukv")), "version:1\r\n/units/a.ukv\r\n");
  // The texture's rule has self_dependency, so its output depends on its own source and gets no
  // dependency file.
  EXPECT_FALSE(exists(install.dep("/textures/stone.dds")));
  EXPECT_FALSE(exists(install.cache("/temp/draft.ukv")));
  EXPECT_FALSE(exists(install.cache("/notes/readme.txt")));
  // A mass conversion leaves the log of single conversions uncreated.
  EXPECT_FALSE(exists(install.bin("single_convert.log")));

  const std::string text = log();
  EXPECT_EQ(conversions(text), everything);
  // The first line of the log is a heading with the date; each line after it starts with a time in
  // milliseconds, followed by the message.
  std::istringstream lines(text);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  // getline removes the LF but leaves the CR, and regex_match must cover the whole line, hence the
  // \r at the end of this pattern and of the next.
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\*{12} : log created on : [A-Z][a-z]+ [A-Z][a-z]+ \d\d \d{4} @ \d\d:\d\d:\d\d\r)")))
      << line;
  std::vector<std::string> messages;
  while (std::getline(lines, line)) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, std::regex(R"(\d\d:\d\d:\d\d\.\d{3} : (.*)\r)"))) << line;
    // `parts` points into `line`, which the next getline overwrites, so the message is copied out
    // here.
    messages.push_back(parts[1].str());
  }
  // An assertion rather than an expectation: front() and back() below need a message to exist, and
  // start and finish must be two separate ones.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front(), "[proj] Massconverting the data (update)");
  // The duration depends on the machine, so both forms are accepted: the word for a very short
  // run, or a time such as 0:00:01.
  EXPECT_TRUE(std::regex_match(messages.back(),
                               std::regex(R"(\[proj\] Conversion finished (instantaneously\.|in \d+:\d\d:\d\d))")))
      << messages.back();
  // Standard output starts with the same message as the log, but without heading or time.
  EXPECT_EQ(run.out.find("[proj] Massconverting the data (update)\r\n"), 0u) << run.out;

  const program_run_t again = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(again.exit_code, 0);
  // An empty list also shows that the log was started afresh: had the second run added to it, the
  // three conversions of the first would still be found.
  EXPECT_EQ(conversions(log()), std::vector<std::string>{});
}

// Starts from a complete conversion, then makes two sources newer than their outputs and deletes a
// third.
TEST_F(kovrant_test, update_follows_touched_and_deleted_sources) {
  ASSERT_EQ(kovrant({"-root", "proj", "-update"}).exit_code, 0);
  // A time 100 seconds ahead is newer than the outputs just written, even where the clock of the
  // file system is coarse; the current time might equal theirs.
  const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 100;
  set_mtime(install.source("/units/a.ukv"), later);
  set_mtime(install.source("/textures/stone.dds"), later);
  std::filesystem::remove(install.source("/units/b.ukv"));
  const program_run_t run = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> touched = {"dupliro /textures/stone.dds", "lexdup /units/a.ukv"};
  EXPECT_EQ(conversions(log()), touched);
  // With its source gone, the output is removed together with its dependency file and is not
  // converted again.
  EXPECT_FALSE(exists(install.cache("/units/b.ukv")));
  EXPECT_FALSE(exists(install.dep("/units/b.ukv")));
  EXPECT_TRUE(exists(install.cache("/units/a.ukv")));
}

// With many cached outputs their tests run on the workers; what the tests
// report must still come in the order of the outputs, and only once. Three
// damaged dependency files among 150 outputs: one whose source is gone (kept,
// reported), one missing its sources and one with an empty line (reported,
// converted again), then an output older than its source.
TEST_F(kovrant_test, update_reports_damaged_dependency_files_in_order) {
  char name[32];
  for (int i = 0; i < 150; ++i) {
    std::snprintf(name, sizeof name, "/many/u%03d.ukv", i);
    write_file(install.source(name), unit_b);
  }
  ASSERT_EQ(kovrant({"-root", "proj", "-update"}).exit_code, 0);
  // The record of u005 loses its version line as well as its source. An intact record would let
  // the update delete the output, as in the test before; a damaged one keeps it.
  std::filesystem::remove(install.source("/many/u005.ukv"));
  write_file(install.dep("/many/u005.ukv"), "/many/u005.ukv\r\n");
  // A version line without a source after it.
  write_file(install.dep("/many/u060.ukv"), "version:1\r\n");
  // The empty line stands before a correct source name, so the record is refused although the name
  // could still be found further down.
  write_file(install.dep("/many/u100.ukv"), "version:1\r\n\r\n/many/u100.ukv\r\n");
  // The output becomes 100 seconds older than its source, which was written moments ago. Its
  // record is intact, so it is converted again without an error line.
  set_mtime(install.cache("/many/u120.ukv"), static_cast<int64_t>(std::time(nullptr)) - 100);

  const program_run_t run = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The whole of standard error is compared, so an error reported twice or out of order fails, as
  // would a line about u120.
  EXPECT_EQ(run.err, error_line("Malformed dependency file '/many/u005.ukv' - missing 'version:'.") +
                         error_line("Malformed dependency file '/many/u060.ukv' - missing sources.") +
                         error_line("Error processing dependency file '/many/u100.ukv'."));
  const std::vector<std::string> converted = {"lexdup /many/u060.ukv", "lexdup /many/u100.ukv",
                                              "lexdup /many/u120.ukv"};
  EXPECT_EQ(conversions(log()), converted);
  EXPECT_TRUE(exists(install.cache("/many/u005.ukv")));
  // Converting again also replaces the damaged record with a correct one, which is why u060 and
  // u100 are silent in the run below.
  EXPECT_EQ(read_file(install.dep("/many/u100.ukv")), "version:1\r\n/many/u100.ukv\r\n");

  const program_run_t again = kovrant({"-root", "proj", "-update"});
  // u005 has no source to convert from, so its damaged record stays and is reported by each
  // further update.
  EXPECT_EQ(again.err, error_line("Malformed dependency file '/many/u005.ukv' - missing 'version:'."));
  EXPECT_EQ(conversions(log()), std::vector<std::string>{});
}

// texdup copies a DDS image beside the texture object that names it: a
// further output whose dependency file starts with the object. Each row sets
// the sources' times (seconds after a base) before a full conversion and,
// where given, the times of the sources, of the copy with its dependency
// file and of the binary object with its own after it, then updates.
// Whatever the update finds stale it makes again at once; a copy made after
// its object was written is fresh however old the image is.
TEST_F(kovrant_test, an_image_copied_by_a_texture_object_is_kept_while_fresh_and_made_again_when_stale) {
  // Adds texdup and replaces the fixture's rules: with only texture objects in the list, the units
  // and the image are not converted by rules of their own.
  install.add_program("texdup");
  write_file(install.bin("kovrant.ukv"),
             "UkvNunit\r\n{\r\nconfig : config { rulelists[] : objects }\r\n"
             "rulelist : objects { elements[] : tex_objects }\r\n"
             "rule : tex_objects { src_extension : \".tobj\"  dst_extension : \".tobj\"  converter : texdup }\r\n}\r\n");
  // The image is named relative to the object, so it is /textures/stone.dds, the texture the
  // fixture wrote.
  write_file(install.source("/textures/stone.tobj"), "map 2d stone.dds\n");
  const std::vector<std::string> converted = {"texdup /textures/stone.tobj"};
  // The times in the table are 0 or more, so -1 is free to mean that a file keeps the time it has.
  constexpr int kept = -1;
  // One row holds the times set before and after the full conversion and whether the update must
  // then convert. In the second row the object is edited at 30 while the outputs date from 20, so
  // it converts. In the fourth the copy dates from 5 and its object from 10, so the copy alone is
  // stale.
  const struct {
    const char* name;
    int image, object;                                       // before the conversion
    int edited_image, edited_object, copy, copy_record, made;  // after it
    bool copy_record_of_old_version;
    bool converts;
  } cases[] = {
      {"copy of an image older than its object", 0, 10, kept, kept, kept, kept, kept, false, false},
      {"object edited after the conversion", 0, 0, kept, 30, 20, 20, 20, false, true},
      {"image edited after the conversion", 0, 0, 30, kept, 20, 20, 20, false, true},
      {"copy alone older than its object", 0, 10, kept, kept, 5, 5, kept, false, true},
      {"copy alone recorded by another version", 0, 0, kept, kept, kept, kept, kept, true, true},
  };
  // The rows share one project, so each sets both source times and converts everything before it
  // makes its own changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The base lies 1000 seconds back, so that the highest time used, 30, is still well before the
    // moment at which the conversion writes its outputs. Outputs whose time is kept are therefore
    // newer than the sources.
    const int64_t base = static_cast<int64_t>(std::time(nullptr)) - 1000;
    const auto set = [&](const std::string& path, int time) {
      if (time != kept) set_mtime(path, base + time);
    };
    set(install.source("/textures/stone.dds"), c.image);
    set(install.source("/textures/stone.tobj"), c.object);
    // With -all the outputs and records are written anew whatever an earlier row left; an update
    // might find some of them fresh and keep their old times.
    ASSERT_EQ(kovrant({"-root", "proj", "-all"}).exit_code, 0);
    ASSERT_EQ(conversions(log()), converted);
    // Kept to show at the end that the update leaves the same record behind, whether it made the
    // copy again or not.
    const std::string record = read_file(install.dep("/textures/stone.dds"));
    // The object comes before the image in the copy's record, since the object is what texdup has
    // to be run on to make the copy again.
    ASSERT_NE(record.find("\r\n/textures/stone.tobj\r\n/textures/stone.dds\r\n"), std::string::npos) << record;
    if (c.copy_record_of_old_version) {
      // Replaces only the first line: the text from the first CR on stays, so "version:1\r\n"
      // would become "version:0\r\n" with the sources unchanged. The version must then be the sole
      // reason to convert.
      write_file(install.dep("/textures/stone.dds"), "version:0" + record.substr(record.find('\r')));
    }
    set(install.source("/textures/stone.dds"), c.edited_image);
    set(install.source("/textures/stone.tobj"), c.edited_object);
    set(install.cache("/textures/stone.dds"), c.copy);
    set(install.dep("/textures/stone.dds"), c.copy_record);
    set(install.cache("/textures/stone.tobj"), c.made);
    set(install.dep("/textures/stone.tobj"), c.made);

    const program_run_t run = kovrant({"-root", "proj", "-update"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // One run of texdup on the object is expected even where just the copy is stale, because the
    // copy has no rule of its own.
    EXPECT_EQ(conversions(log()), c.converts ? converted : std::vector<std::string>{});
    EXPECT_EQ(read_file(install.cache("/textures/stone.dds")), texture);
    EXPECT_EQ(read_file(install.dep("/textures/stone.dds")), record);
  }
}

// A folder refresh that finds a copy stale makes it again from the texture
// object that names it, also when the object lies outside the folder.
TEST_F(kovrant_test, a_folder_refresh_makes_a_stale_copy_again_from_an_object_elsewhere) {
  // Here the object lies in /objects and names the image by its full project path, so object and
  // copy are in different folders.
  install.add_program("texdup");
  write_file(install.bin("kovrant.ukv"),
             "UkvNunit\r\n{\r\nconfig : config { rulelists[] : objects }\r\n"
             "rulelist : objects { elements[] : tex_objects }\r\n"
             "rule : tex_objects { src_extension : \".tobj\"  dst_extension : \".tobj\"  converter : texdup }\r\n}\r\n");
  write_file(install.source("/objects/stone.tobj"), "map 2d /textures/stone.dds\n");
  ASSERT_EQ(kovrant({"-root", "proj", "-update"}).exit_code, 0);
  const std::string record = read_file(install.dep("/textures/stone.dds"));
  ASSERT_NE(record.find("\r\n/objects/stone.tobj\r\n/textures/stone.dds\r\n"), std::string::npos) << record;
  const int64_t base = static_cast<int64_t>(std::time(nullptr)) - 1000;
  // Only the copy and its record are set back; the object's own output in /objects stays fresh.
  // The refresh therefore has no reason to convert other than the copy.
  set_mtime(install.cache("/textures/stone.dds"), base);
  set_mtime(install.dep("/textures/stone.dds"), base);

  const program_run_t run = kovrant({"-root", "proj", "-dir", "/textures"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The run names the object outside /textures, the one source from which this copy can be made.
  EXPECT_EQ(conversions(log()), std::vector<std::string>{"texdup /objects/stone.tobj"});
  EXPECT_EQ(read_file(install.cache("/textures/stone.dds")), texture);
  EXPECT_EQ(read_file(install.dep("/textures/stone.dds")), record);
}

// The update first makes all outputs fresh, so the conversions found after -all show that it does
// not look at freshness.
TEST_F(kovrant_test, all_converts_everything_again) {
  ASSERT_EQ(kovrant({"-root", "proj", "-update"}).exit_code, 0);
  const program_run_t run = kovrant({"-root", "proj", "-all"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(conversions(log()), everything);
  EXPECT_NE(log().find(" : [proj] Massconverting the data (all)\r\n"), std::string::npos);
}

// A folder given to -dir alone is updated, as the "(update)" in the log message shows; -update or
// -all between -dir and the folder picks the mode.
TEST_F(kovrant_test, dir_converts_one_folder) {
  const program_run_t run = kovrant({"-root", "proj", "-dir", "/units"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> units = {"lexdup /units/a.ukv", "lexdup /units/b.ukv"};
  EXPECT_EQ(conversions(log()), units);
  EXPECT_NE(log().find(" : [proj] Massconverting the data @ /units (update)\r\n"), std::string::npos);
  EXPECT_FALSE(exists(install.cache("/textures/stone.dds")));

  // The units are fresh from the run before, so the update converts nothing, while -all on the
  // same folder below converts both again.
  EXPECT_EQ(kovrant({"-root", "proj", "-dir", "-update", "/units"}).exit_code, 0);
  EXPECT_EQ(conversions(log()), std::vector<std::string>{});
  EXPECT_EQ(kovrant({"-root", "proj", "-dir", "-all", "/units"}).exit_code, 0);
  EXPECT_EQ(conversions(log()), units);
  EXPECT_NE(log().find(" : [proj] Massconverting the data @ /units (all)\r\n"), std::string::npos);
}

// A target is named by its output, and the driver finds the source and rule for it. Just this one
// is converted, and the run is logged in single_convert.log.
TEST_F(kovrant_test, a_target_is_converted_from_its_source) {
  const program_run_t run = kovrant({"-root", "proj", "/units/a.ukv"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(conversions(log("single_convert.log")), std::vector<std::string>{"lexdup /units/a.ukv"});
  EXPECT_NE(log("single_convert.log").find(" : [proj] Kovranting target '/units/a.ukv'\r\n"), std::string::npos);
  EXPECT_FALSE(exists(install.bin("mass_convert.log")));
  EXPECT_TRUE(exists(install.cache("/units/a.ukv")));
  EXPECT_FALSE(exists(install.cache("/units/b.ukv")));

  const program_run_t missing = kovrant({"-root", "proj", "/units/none.ukv"});
  // The driver's result of -3 arrives as 253, because an exit status keeps only the low 8 bits.
  // The 250 and 249 of other tests are -6 and -7 in the same way.
  EXPECT_EQ(missing.exit_code, 256 - 3);
  EXPECT_EQ(missing.err, error_line("[proj] The massconversion ended with ERRORs, check the log file."));
}

// An empty `conversions` means that no converter may have run for the source.
struct source_case_t {
  const char* source;
  int exit_code;
  std::vector<std::string> conversions;
};

TEST_F(kovrant_test, a_source_is_converted_by_its_rule) {
  const source_case_t cases[] = {
      {"/units/b.ukv", 0, {"lexdup /units/b.ukv"}},
      {"/textures/stone.dds", 0, {"dupliro /textures/stone.dds"}},
      {"/notes/readme.txt", 256 - 6, {}},  // no rule
      {"/temp/draft.ukv", 256 - 6, {}},    // blacklisted
  };
  // The rows can follow one another without a cleanup since each run starts its log afresh;
  // otherwise the two refused sources would show the conversions of the rows before them.
  for (const source_case_t& c : cases) {
    SCOPED_TRACE(c.source);
    const program_run_t run = kovrant({"-root", "proj", "-source", c.source});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(conversions(log("single_convert.log")), c.conversions);
  }
  EXPECT_FALSE(exists(install.cache("/temp/draft.ukv")));
  // No row names a.ukv, so its output would mean that -source had converted more than the source
  // it was given.
  EXPECT_FALSE(exists(install.cache("/units/a.ukv")));
}

TEST_F(kovrant_test, a_failing_conversion_exits_249_with_the_converters_error_in_the_log) {
  // Both parts of the further rule are needed: the entry in the rule list and the rule that it
  // names.
  write_file(install.bin("kovrant.ukv"),
             rules_text("elements[] : broken",
                        "rule : broken { src_extension : \".bad\"  dst_extension : \".out\"  converter : brokenconv "
                        "}\r\n"));
  write_file(install.bin("brokenconv"),
             "#!/bin/sh\n"
             "if [ \"$1\" = -V ]; then echo version:2; exit 0; fi\n"
             "echo \"$1: the data is broken\" >&2\n"
             "exit 1\n");
  ::chmod(install.bin("brokenconv").c_str(), 0755);
  write_file(install.source("/units/c.bad"), "broken");
  const program_run_t run = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(run.exit_code, 249);
  // Searched for rather than compared, so that other text on standard error does not matter here.
  EXPECT_NE(run.err.find(error_line("[proj] The massconversion ended with ERRORs, check the log file.")),
            std::string::npos)
      << run.err;
  const std::string text = log();
  EXPECT_NE(text.find("/units/c.bad: the data is broken"), std::string::npos) << text;
  EXPECT_EQ(text.find("ended with ERRORs"), std::string::npos);  // the log was closed before
  // The other conversions still ran.
  EXPECT_TRUE(exists(install.cache("/units/a.ukv")));
  EXPECT_TRUE(exists(install.cache("/textures/stone.dds")));
}

// No source of the project ends in .ghost, so the missing program is noticed without being needed.
// The report is a plain line on standard output and in the log, and the exit code stays 0.
TEST_F(kovrant_test, a_missing_converter_is_reported_and_the_run_goes_on) {
  write_file(install.bin("kovrant.ukv"),
             rules_text("elements[] : ghosts",
                        "rule : ghosts { src_extension : \".ghost\"  converter : nosuchconv }\r\n"));
  const program_run_t run = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("nosuchconv: not found!\r\n"), std::string::npos) << run.out;
  EXPECT_NE(log().find(" : nosuchconv: not found!\r\n"), std::string::npos);
  EXPECT_EQ(conversions(log()), everything);
}

// The error goes to standard error and the usage to standard output, where it must be the very
// first text. Neither log is created, as no conversion was asked for.
TEST_F(kovrant_test, no_arguments_print_the_usage) {
  const program_run_t run = kovrant({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("Not enough parameters."));
  EXPECT_EQ(run.out.find("Usage:\r\nConvert a resource given the target name (in-engine name):\r\n"
                         "  kovrant -root ROOT TARGET_NAME\r\n"),
            0u)
      << run.out;
  EXPECT_NE(run.out.find("\r\nConvert everything:\r\n  kovrant -root ROOT -all\r\n"), std::string::npos);
  EXPECT_FALSE(exists(install.bin("mass_convert.log")));
  EXPECT_FALSE(exists(install.bin("single_convert.log")));
}

// `errors` holds bare messages; the tests wrap them with error_line() for standard error and look
// for the last or only one behind "<ERROR> " in the log.
struct refusal_t {
  std::vector<std::string> arguments;
  std::vector<std::string> errors;  // in order, on standard error
};

TEST_F(kovrant_test, command_line_and_root_failures_exit_1) {
  // A path that climbs out of the installation tree and comes back through the tree's own folder
  // name. It is refused like an unknown root and reported as typed.
  const std::string climbing = "../" + std::filesystem::path(install.root()).filename().string() + "/proj";
  // A malformed -root yields two errors: its own, then one for the root that stayed empty. A root
  // of 300 characters is reported with its first 255. The expected lists are complete, so a
  // further error line fails the row.
  const refusal_t cases[] = {
      {{"-update"}, {"missing root parameter", "Resource root () was not found."}},
      {{"-root", "-update"}, {"root parameter missing directory", "Resource root () was not found."}},
      {{"-root", "proj", "more", "-update"},
       {"root parameter received more than one argument", "Resource root () was not found."}},
      {{"-root", "nosuch", "-update"}, {"Resource root (nosuch) was not found."}},
      {{"-root", climbing, "-update"}, {"Resource root (" + climbing + ") was not found."}},
      {{"-root", std::string(300, 'p'), "-update"},
       {"Resource root (" + std::string(255, 'p') + ") was not found."}},
      {{"-root", "proj", "-config", "a.ukv", "b.ukv", "-update"}, {"Conversion config parameter malformed!"}},
      {{"-root", "proj", "-config", "-update"}, {"Conversion config parameter malformed!"}},
      {{"-root", "proj", "-config", "none.ukv", "-update"},
       {"[fs] Failed to open file 'none.ukv' in the read_only mode.",
        "[fs] Failed to open file 'none.ukv' in the read_only mode.",
        "Failed to open the configuration file 'none.ukv'.", "Failed to initialize conversion system."}},
  };
  for (const refusal_t& c : cases) {
    // Takes the second argument as the label. For the first row, which has only one, 1 % 1 is 0,
    // so the index stays within the list.
    SCOPED_TRACE(c.arguments[1 % c.arguments.size()]);
    // With the old log gone, an error found below must come from this run and not from the row
    // before.
    std::filesystem::remove(install.bin("mass_convert.log"));
    const program_run_t run = kovrant(c.arguments);
    EXPECT_EQ(run.exit_code, 1);
    std::string expected;
    for (const std::string& e : c.errors) expected += error_line(e);
    EXPECT_EQ(run.err, expected);
    // The log was open: it holds the errors too.
    const bool mass = std::find(c.arguments.begin(), c.arguments.end(), "-update") != c.arguments.end();
    const std::string text = mass ? log() : log("single_convert.log");
    EXPECT_NE(text.find("<ERROR> " + c.errors.back() + "\r\n"), std::string::npos) << text;
  }
  // The outputs live under rsrc, so its absence shows that none of the refused runs got as far as
  // writing one.
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

TEST_F(kovrant_test, dir_without_a_folder_prints_the_usage) {
  // The first list spells out its type because the element type of the whole is deduced from it;
  // bare braces alone would not give one. An option after -dir is not taken for the missing
  // folder.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-root", "proj", "-dir"}, {"-root", "proj", "-dir", "-update"},
        {"-root", "proj", "-dir", "-all"}}) {
    SCOPED_TRACE(arguments.back());
    const program_run_t run = kovrant(arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, error_line("Not enough parameters."));
    EXPECT_EQ(run.out.find("Usage:\r\n"), 0u);
  }
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

// `workers` is the number of threads expected to start, which differs from the typed value when
// that is above the limit.
struct threads_case_t {
  const char* value;
  bool refused;
  int workers;  // for a value that is not refused
};

TEST_F(kovrant_test, a_threads_value_without_workers_falls_back_to_the_default) {
  // The stand-in converter "copyfix" (tests/helpers/copy_fixture.cpp) counts
  // the driver's worker threads while it converts a probe.
  const std::string helper = std::string(ZARUN_TEST_HELPERS_DIR) + "/copy_fixture";
  // Linking is tried first and copying is the fallback, for instance when the helper lies on
  // another file system. These overloads report through `error` instead of throwing, and a
  // successful copy clears the failure of the link, so the assertion judges the last attempt.
  std::error_code error;
  std::filesystem::create_hard_link(helper, install.bin("copyfix"), error);
  if (error) std::filesystem::copy_file(helper, install.bin("copyfix"), error);
  ASSERT_FALSE(error) << error.message();
  write_file(install.bin("kovrant.ukv"),
             rules_text(" elements[] : probes",
                        "rule : probes { src_extension : \".probe\"  dst_extension : \".probe\"  converter : copyfix  "
                        "self_dependency : true }\r\n"));
  write_file(install.source("/probe/pool.probe"), "probe");
  const temp_folder_t scratch;
  int runs = 0;
  // The worker count each run of the driver started, as the probe saw it.
  const auto workers_of = [&](const std::vector<std::string>& arguments) {
    // Each run gets a file of its own, so a count left by an earlier run cannot pass for this
    // one's.
    const std::string counts = scratch / ("workers" + std::to_string(++runs));
    const program_run_t run = install.run_in_bin("kovrant", arguments, {"FIXTURE_WORKERS=" + counts});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return std::make_pair(run, read_file(counts));
  };
  // The default is measured by a run without -threads, as it may depend on the machine.
  const std::string default_workers = workers_of({"-root", "proj", "-all"}).second;
  // An empty text would mean that the probe wrote no count, and the comparisons with the default
  // below would prove nothing.
  ASSERT_NE(default_workers, "");

  // In C notation 0x10 is 16, while 08 is an octal number with a digit that octal lacks, so one is
  // accepted and the other refused. 500 is no error: it is cut to 128 without a warning.
  const threads_case_t cases[] = {
      {"0", true, 0},      {"abc", true, 0}, {"08", true, 0},
      {"0x10", false, 16}, {"3", false, 3},  {"500", false, 128},  // at most 128 workers
  };
  for (const threads_case_t& c : cases) {
    SCOPED_TRACE(c.value);
    // -all is needed so that the probe is converted, and the workers counted, in each run; an
    // update would find it fresh after the first.
    const auto [run, workers] = workers_of({"-threads", c.value, "-root", "proj", "-all"});
    const std::string warning =
        std::string("*** WARNING *** : Invalid -threads value '") + c.value + "', using the default.\r\n";
    EXPECT_EQ(run.err, c.refused ? warning : "");
    // The probe ends its count with a line feed, so 3 workers read as "3\n". The measured default
    // already contains it.
    EXPECT_EQ(workers, c.refused ? default_workers : std::to_string(c.workers) + "\n");
    // The probe was converted too, but conversions() does not look for copyfix, so the usual three
    // remain.
    EXPECT_EQ(conversions(log()), everything);
  }
}

struct canonical_case_t {
  std::vector<std::string> arguments;  // after -root proj
  std::vector<std::string> conversions;
};

// A name typed relative, with "\", "." or ".." reaches the converter and the
// dependency file as the project names it, so that the next run finds the
// output fresh instead of failing to read its dependency file.
TEST_F(kovrant_test, names_from_the_command_line_are_made_canonical) {
  const std::vector<std::string> b = {"lexdup /units/b.ukv"};
  // The names are resolved as text: /z/../units/./b.ukv works although the project has no folder
  // z. The rows cover -source, a target and -dir.
  const canonical_case_t cases[] = {
      {{"-source", "units/b.ukv"}, b},
      {{"-source", "\\units\\b.ukv"}, b},
      {{"-source", "/z/../units/./b.ukv"}, b},
      {{"units//b.ukv"}, b},
      {{"-dir", "units/./"}, {"lexdup /units/a.ukv", "lexdup /units/b.ukv"}},
  };
  for (const canonical_case_t& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    // Removes the outputs of the row before, so that each row has to convert and write its records
    // again.
    std::filesystem::remove_all(install.root() + "/rsrc");
    std::vector<std::string> arguments = {"-root", "proj"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const program_run_t run = kovrant(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const bool mass = c.arguments.front() == "-dir";
    EXPECT_EQ(conversions(log(mass ? "mass_convert.log" : "single_convert.log")), c.conversions);
    // Whatever was typed, the record must hold the one canonical name.
    EXPECT_EQ(read_file(install.dep("/units/b.ukv")), "version:1\r\n/units/b.ukv\r\n");

    const program_run_t again = kovrant({"-root", "proj", "-dir", "/units"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.err, "");
    const std::vector<std::string> only_a = {"lexdup /units/a.ukv"};
    // b.ukv must be fresh in this second run. After a single conversion a.ukv is still to be made;
    // after -dir both units are done and nothing is left.
    EXPECT_EQ(conversions(log()), mass ? std::vector<std::string>{} : only_a);
  }
}

TEST_F(kovrant_test, names_that_leave_the_project_and_folders_that_are_none_are_refused) {
  // The arguments leave out "-root proj", which the loop puts in front. The first two paths would
  // end inside the project again, yet climbing above it on the way is enough to be refused.
  const refusal_t cases[] = {
      {{"-source", "../proj/units/b.ukv"}, {"Path '../proj/units/b.ukv' leads out of the project."}},
      {{"/units/../../proj/units/b.ukv"}, {"Path '/units/../../proj/units/b.ukv' leads out of the project."}},
      {{"-dir", ".."}, {"Path '..' leads out of the project."}},
      {{"-dir", "-all", "units/../.."}, {"Path 'units/../..' leads out of the project."}},
      {{"-dir", "nosuch"}, {"'nosuch' is not a folder of the project."}},
      {{"-dir", "/units/a.ukv"}, {"'/units/a.ukv' is not a folder of the project."}},
  };
  for (const refusal_t& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    std::vector<std::string> arguments = {"-root", "proj"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const program_run_t run = kovrant(arguments);
    EXPECT_EQ(run.exit_code, 1);
    // The message quotes the name as it was typed, not a canonical form of it.
    EXPECT_EQ(run.err, error_line(c.errors.front()));
    // Which log holds the error depends on the mode alone: -dir writes the mass log even when its
    // folder is refused.
    const std::string text = log(c.arguments.front() == "-dir" ? "mass_convert.log" : "single_convert.log");
    EXPECT_NE(text.find("<ERROR> " + c.errors.front() + "\r\n"), std::string::npos) << text;
  }
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

// A folder that a link puts outside the project is none of its folders: the
// refresh would list nothing there and report success.
TEST_F(kovrant_test, a_folder_behind_a_link_out_of_the_project_is_refused) {
  // The link's target is relative to the folder that holds the link, the project itself, so /up
  // leads to the folder above the project.
  ASSERT_EQ(::symlink("..", install.source("/up").c_str()), 0);
  const program_run_t run = kovrant({"-root", "proj", "-dir", "/up"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find(error_line("'/up' is not a folder of the project.")), std::string::npos) << run.err;
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

// The old output and its dependency file are removed before a converter
// runs; one that exits with 0 without writing the output leaves it missing.
TEST_F(kovrant_test, a_converter_that_reports_success_without_its_output_fails_the_run) {
  write_file(install.bin("kovrant.ukv"),
             rules_text("elements[] : lazy",
                        "rule : lazy { src_extension : \".in\"  dst_extension : \".out\"  converter : lazyconv }\r\n"));
  write_file(install.bin("lazyconv"),
             "#!/bin/sh\n"
             "if [ \"$1\" = -V ]; then echo version:1; fi\n"
             "exit 0\n");
  ::chmod(install.bin("lazyconv").c_str(), 0755);
  write_file(install.source("/units/c.in"), "data");
  const std::string missing = error_line("[proj] Converter 'lazyconv' reported success but did not write /units/c.out.");
  const std::string ended = error_line("[proj] The massconversion ended with ERRORs, check the log file.");

  const program_run_t update = kovrant({"-root", "proj", "-update"});
  EXPECT_EQ(update.exit_code, 249);
  // The error of the converter comes before the closing line of the run, and nothing else may be
  // reported.
  EXPECT_EQ(update.err, missing + ended);
  EXPECT_TRUE(exists(install.cache("/units/a.ukv")));  // the others converted

  // The target is named by its output, c.out, although the source is c.in. A single conversion
  // must fail with the same code and lines as the update.
  const program_run_t target = kovrant({"-root", "proj", "/units/c.out"});
  EXPECT_EQ(target.exit_code, 249);
  EXPECT_EQ(target.err, missing + ended);
}

// `errors` is the whole text expected on standard error, empty for a silent run.
struct option_case_t {
  std::vector<std::string> arguments;
  std::string errors;
  const char* log_name;
  std::vector<std::string> conversions;
};

// The last argument names the target, source or folder; -config and
// -threads take their value wherever they stand before it.
TEST_F(kovrant_test, options_before_the_last_argument_keep_their_values) {
  // The rules file no longer has its default name, so a run that lost the value of -config would
  // have no rules to convert with.
  std::filesystem::rename(install.bin("kovrant.ukv"), install.bin("other.ukv"));
  const std::vector<std::string> a = {"lexdup /units/a.ukv"};
  const std::vector<std::string> b = {"lexdup /units/b.ukv"};
  const option_case_t cases[] = {
      {{"-root", "proj", "-config", "other.ukv", "/units/a.ukv"}, "", "single_convert.log", a},
      {{"-config", "other.ukv", "-root", "proj", "/units/a.ukv"}, "", "single_convert.log", a},
      {{"-root", "proj", "-source", "-config", "other.ukv", "/units/b.ukv"}, "", "single_convert.log", b},
      {{"-root", "proj", "-dir", "-config", "other.ukv", "/units"}, "", "mass_convert.log",
       {"lexdup /units/a.ukv", "lexdup /units/b.ukv"}},
      {{"-root", "proj", "-config", "other.ukv", "-threads", "abc", "/units/a.ukv"},
       "*** WARNING *** : Invalid -threads value 'abc', using the default.\r\n", "single_convert.log", a},
  };
  for (const option_case_t& c : cases) {
    // Each row has more than three arguments, so index 2 exists.
    SCOPED_TRACE(c.arguments[2]);
    // Without this, outputs of one row would remain for the next, which could then pass without
    // making them.
    std::filesystem::remove_all(install.root() + "/rsrc");
    const program_run_t run = kovrant(c.arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, c.errors);
    EXPECT_EQ(conversions(log(c.log_name)), c.conversions);
  }
}

struct help_case_t {
  std::vector<std::string> arguments;
  std::string errors;
};

// Asking for help ends with exit code 1 as well, but leaves standard error empty, while a missing
// target or mode also reports an error there. In the fourth row --help wins over -update: nothing
// is converted and no log is opened.
TEST_F(kovrant_test, help_and_a_root_alone_print_the_usage_with_options_and_exit_codes) {
  const std::string not_enough = error_line("Not enough parameters.");
  const help_case_t cases[] = {
      {{"-h"}, ""},
      {{"-help"}, ""},
      {{"--help"}, ""},
      {{"-root", "proj", "-update", "--help"}, ""},
      {{"-root", "proj"}, not_enough},
      // A target alone is not a root.
      {{"-root", "/units/a.ukv"}, not_enough},
      {{"-threads", "2", "-root", "proj"}, not_enough},
  };
  for (const help_case_t& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const program_run_t run = kovrant(c.arguments);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, c.errors);
    EXPECT_EQ(run.out.find("Usage:\r\nConvert a resource given the target name (in-engine name):\r\n"), 0u) << run.out;
    // The blanks and line breaks in these texts tie each to the start of its own line in the
    // usage, so that a "1" elsewhere does not count as the exit code.
    for (const char* line : {"\r\n  kovrant -root ROOT -all\r\n", "\r\n  -config FILE ", "\r\n  -threads N ",
                             "\r\nExit codes:\r\n", "\r\n  1    ", "\r\n  249  ", "\r\n  250  ", "\r\n  253  "}) {
      EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
  }
  EXPECT_FALSE(exists(install.bin("mass_convert.log")));
  EXPECT_FALSE(exists(install.bin("single_convert.log")));
  EXPECT_FALSE(exists(install.root() + "/rsrc"));
}

// With standard output and standard error on one pipe, the lines come in
// the order in which they were reported.
TEST_F(kovrant_test, lines_keep_their_order_on_one_pipe) {
  // The script goes to its own folder, so that the driver runs in bin, and sends standard error to
  // the pipe of standard output. With exec the driver takes the place of the shell, so its exit
  // code reaches the test.
  write_file(install.bin("both"), "#!/bin/sh\ncd \"$(dirname \"$0\")\" && exec ./kovrant \"$@\" 2>&1\n");
  ::chmod(install.bin("both").c_str(), 0755);
  const program_run_t run = install.run("both", {"-root", "proj", "/units/none.ukv"});
  EXPECT_EQ(run.exit_code, 256 - 3);
  const size_t target = run.out.find("[proj] Kovranting target '/units/none.ukv'\r\n");
  const size_t finished = run.out.find("[proj] Conversion finished");
  const size_t error = run.out.find(error_line("[proj] The massconversion ended with ERRORs, check the log file."));
  // The three positions must be known to exist before they are compared: npos is the largest
  // size_t, so a missing last line would otherwise count as coming after the others.
  ASSERT_NE(target, std::string::npos) << run.out;
  ASSERT_NE(finished, std::string::npos) << run.out;
  ASSERT_NE(error, std::string::npos) << run.out;
  EXPECT_LT(target, finished);
  EXPECT_LT(finished, error);
}

}  // namespace
}  // namespace zarun::test

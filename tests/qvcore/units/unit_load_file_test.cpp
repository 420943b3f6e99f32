/*
 * Checks loading at the level of whole files: which contents count as a unit file, what is
 * reported when one is refused or unreadable, and how very long owner chains are built and torn
 * down. Most tests call the fixture's load, which replaces `file` and `loader` and runs
 * load_unit_file; the others set up a loader by hand to use a failing, unified or on-disk file.
 * Captured messages pile up over a test, so checks on a particular load clear them first. Unit
 * destruction can be deferred, so live counts are read after a drain.
 */
#include "qvcore/units/unit_load_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qvcore/ufs/fs_open.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/units/unit_text_scanner.h"
#include "unit_load_test_support.h"

namespace zarun::test {
namespace {

using unit_load_file_test = unit_load_fixture_t;

// A small unit that owns the next one: long owner chains.
class chain_u : public unit_t {
  ZARUN_UNIT_CLASS(chain_u)
  chain_u() { ++live; }
  // Drops only when a destructor really runs, so units still waiting in the deferred list count as
  // live.
  ~chain_u() override { --live; }
  static inline int live = 0;
  unit_ptr_t next;
};
// Because `next` is an owner attribute, a unit named by another one is owned by it and stays out
// of the result list.
ZARUN_UNIT_DEFINE(chain, unit_t, ZARUN_UNIT_ATTR(next, unit_attr_owner, nullptr))

int chain_length(const unit_t* unit) {
  // Loops instead of recursing, so the walk itself needs no stack per link. The cast is unchecked:
  // every unit on the chain has to be a chain_u. Null gives 0.
  int length = 0;
  for (; unit != nullptr; unit = static_cast<const chain_u*>(unit)->next.get()) ++length;
  return length;
}

struct refused_file_t {
  // A std::string and not a C string, so the zero bytes of the binary case are kept.
  std::string contents;
  std::string message;
};

TEST_F(unit_load_file_test, files_that_hold_no_units_are_refused) {
  // The cases follow the order of the checks. "UkvNuni" has 7 bytes and fails the size test;
  // "UkvNunit" has the required 8 and the right mark but no "{", so it fails at scan_open. Wrong
  // case, leading spaces or two bytes of a byte order mark spoil the mark itself.
  const refused_file_t cases[] = {
      {"UkvNuni",
       "[unit] The file 'mem:test.ukv' does not contain serialised units. (reported size 7 < 8)"},
      {"", "[unit] The file 'mem:test.ukv' does not contain serialised units. (reported size 0 < 8)"},
      {"UkvNunit", "[unit] The file 'mem:test.ukv' does not contain serialised units. (scan_open)"},
      {"UkvNunit }", "[unit] The file 'mem:test.ukv' does not contain serialised units. (scan_open)"},
      {"ukvnunit{}", "[unit] The file 'mem:test.ukv' does not contain serialised units - missing magic mark."},
      {"  UkvNunit{}", "[unit] The file 'mem:test.ukv' does not contain serialised units - missing magic mark."},
      {"\xEF\xBB UkvNunit{}",
       "[unit] The file 'mem:test.ukv' does not contain serialised units - missing magic mark."},
      // No container format is known: a scrambled file fails the magic test.
      {"SCRAMBLED\x01\x02\x03UkvNunit{}",
       "[unit] The file 'mem:test.ukv' does not contain serialised units - missing magic mark."},
      // A binary stream is read as binary whatever follows its magic.
      {std::string("BUKV\x04\x00\x00\x00\x00\x00\x00\x00\x00", 13), "[unit] Unsupported version 4 of binary format"},
  };
  for (const refused_file_t& c : cases) {
    SCOPED_TRACE(c.contents);
    capture.messages.clear();
    EXPECT_FALSE(load(c.contents));
    // Stops here if nothing was reported, since back() on an empty vector is undefined.
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_EQ(capture.messages.back().text, c.message) << messages_text();
    // The load's text reader is gone: ending it resets the scanner.
    EXPECT_EQ(unit_text_get_expect(), expect_initial);
  }
}

TEST_F(unit_load_file_test, an_empty_unit_list_loads_with_or_without_a_byte_order_mark) {
  for (const std::string prefix : {"", "\xEF\xBB\xBF"}) {
    capture.messages.clear();
    ASSERT_TRUE(load(prefix + "UkvNunit\r\n{\r\n}\r\n// the end\r\n"));
    EXPECT_TRUE(loader->result_list.empty());
    EXPECT_TRUE(capture.messages.empty()) << messages_text();
    EXPECT_EQ(unit_text_get_expect(), expect_initial);
  }
}

TEST_F(unit_load_file_test, text_after_the_closing_bracket_is_reported_and_the_load_still_counts) {
  // unit_file already closes the list, so the added "}" comes after its end. The load returns true
  // although an error was logged: an error message alone does not mean failure.
  ASSERT_TRUE(load(unit_file("sample : a {}") + "}\n"));
  EXPECT_EQ(root_names(), std::vector<std::string>{"a"});
  EXPECT_TRUE(has_message(msg_level_error, "Expecting end of file, found '}'")) << messages_text();
}

TEST_F(unit_load_file_test, strict_loads_refuse_includes) {
  // The message matters here, not just the failure: the fixture's file table opens no file, so the
  // include could not have succeeded in a load that isn't strict either.
  EXPECT_FALSE(load("UkvNunit\n{\n@include \"more.uki\"\n}\n", true));
  EXPECT_TRUE(has_message(msg_level_error, "File includes are disabled.")) << messages_text();
}

TEST_F(unit_load_file_test, the_load_lock_is_held_across_the_post_load_hooks) {
  // Starts as true so that the test also fails if the hook never runs; the hook's helper thread
  // overwrites it with the result of its try_lock.
  probe_u::lock_free_in_hook = true;
  ASSERT_TRUE(load(unit_file("probe : p {}")));
  EXPECT_FALSE(probe_u::lock_free_in_hook);
  EXPECT_TRUE(unit_load_lock().try_lock());
  unit_load_lock().unlock();
}

TEST_F(unit_load_file_test, unreadable_files_and_missing_unified_paths_fail) {
  file = std::make_unique<memory_file_t>("test.ukv", unit_file(""));
  // The file is built by hand because the fixture's load would make a fresh one without this flag.
  file->fail_reads = true;
  unit_load_file_t reading(&system.handle);
  reading.file = file.get();
  EXPECT_FALSE(load_unit_file(reading));
  EXPECT_EQ(capture.messages.back().text, "[unit] Error while reading units from file 'mem:test.ukv'");

  memory_file_t unified("/rules.ukv", unit_file(""), fs_device_type_unified);
  unified.ufs_path_available = false;
  reading.file = &unified;
  EXPECT_FALSE(load_unit_file(reading));
  EXPECT_EQ(capture.messages.back().text, "[unit] Failed to retrieve file's location ('mem:/rules.ukv').");

  // The text reader is given the unified path and the device type.
  unified.ufs_path_available = true;
  unified.contents = unit_file("sample : a { s32 : x }");
  capture.messages.clear();
  EXPECT_FALSE(load_unit_file(reading));
  EXPECT_TRUE(has_message(msg_level_error, "[unit] File '/rules.ukv', line 3:")) << messages_text();

  char* buffer = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(read_unit_file_data(buffer, size, &unified));
  EXPECT_EQ(size, unified.contents.size());
  // Both zero bytes lie past `size`, so the buffer holds at least size + 2 bytes.
  EXPECT_EQ(buffer[size], '\0');
  EXPECT_EQ(buffer[size + 1], '\0');
  unified.fail_reads = true;
  EXPECT_FALSE(read_unit_file_data(buffer, size, &unified));
  // A failed read overwrites both outputs, with null and all ones, so nothing of the previous read
  // shows through.
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, ~uint64_t{0});
}

// An owner chain far deeper than the stack: loaded, cloned, destroyed without
// a dispose, released with one, and discarded by a load that fails at its
// last line, one unit after the other.
TEST_F(unit_load_file_test, an_owner_chain_200000_deep_loads_clones_releases_and_fails) {
  // The fixture's bank doesn't contain this class, so it must be registered before a text can name
  // it.
  ASSERT_TRUE(register_unit_type(system, &chain_u::descriptor));
  constexpr int depth = 200000;
  std::string units;
  // Stops one short because the last unit has no successor. With a depth of 3 it writes .c0 and
  // .c1, and the line after the loop adds .c2 with an empty body.
  for (int i = 0; i + 1 < depth; ++i)
    units += "chain : .c" + std::to_string(i) + " { next : .c" + std::to_string(i + 1) + " }\n";
  units += "chain : .c" + std::to_string(depth - 1) + " {}";

  ASSERT_TRUE(load(unit_file(units))) << messages_text();
  ASSERT_EQ(loader->result_list.size(), 1u);
  EXPECT_EQ(chain_length(root<unit_t>(0)), depth);
  {
    link_ptr_t<unit_t> copy;
    copy.store(root<unit_t>(0)->clone());
    EXPECT_EQ(chain_length(copy.get()), depth);
    // Cloning copies the owned units too: 200000 originals and 200000 copies.
    EXPECT_EQ(chain_u::live, 2 * depth);
  }
  // The copy's last reference is gone: its root is destroyed live, and its
  // destructor lets go of the rest.
  unit_drain_deferred();
  EXPECT_EQ(chain_u::live, depth);
  loader.reset();
  unit_drain_deferred();
  EXPECT_EQ(chain_u::live, 0);

  // The faulty unit comes last, so the whole chain has been read when the load fails and has to be
  // discarded.
  EXPECT_FALSE(load(unit_file(units + "\nchain : .bad { next : ? }")));
  EXPECT_EQ(capture.messages.back().text, "Expecting unit name, found '?'");
  EXPECT_TRUE(loader->result_list.empty());
  unit_drain_deferred();
  EXPECT_EQ(chain_u::live, 0);
}

// A unit file on disk, opened through the file system as its users open it.
TEST_F(unit_load_file_test, a_file_on_the_system_device) {
  fs_system_start();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "unit_load_file_test";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "units.ukv").string();
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened for reading. Binary mode keeps the line ends as written.
  std::ofstream(path, std::ios::binary) << unit_file("sample : disk_a { target : disk_b }\r\nsample : disk_b {}");
  {
    auto_ptr_t<file_t> opened = fs_file_open(path.c_str(), fs_open_mode_t::read_only, fs_device_type_system);
    ASSERT_TRUE(opened);
    unit_load_file_t disk(&system.handle);
    disk.on_main_thread = true;
    disk.file = opened.get();
    ASSERT_TRUE(disk.load()) << messages_text();
    ASSERT_EQ(disk.result_list.size(), 2u);
    // disk_b is referenced before it is defined, so this link exists only if the forward reference
    // was resolved.
    EXPECT_EQ(static_cast<sample_u*>(disk.result_list[0].get())->target.get(), disk.result_list[1].get());
    string_dyn_t source;
    disk.get_source_name(source);
    EXPECT_STREQ(source.c_str(), fs_file_location(opened.get()).c_str());
  }
  // Comes after the inner scope, so that `opened` is gone first; some platforms refuse to delete
  // an open file.
  std::filesystem::remove_all(folder);
  fs_system_stop();
}

}  // namespace
}  // namespace zarun::test

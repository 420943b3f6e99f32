/*
 * Exercises an in-memory file that keeps its bytes in 1024-byte pages, and a read-only variant
 * laid over a caller's block. Cases write through the file's position, then read back by explicit
 * offset with read_at and compare against pattern bytes or zeros. Many also look at the page table
 * itself, because an empty slot and a page full of zeros read the same. Size, position and page
 * table are state shared by the calls of one test, so the order of steps inside a test matters;
 * each test makes its own file.
 */
#include "qvcore/qvutils/ufs/mem_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/message_capture.h"

namespace zarun {
namespace {

// Bytes whose value depends on their offset, so a misplaced page shows.
std::vector<unsigned char> pattern(uint64_t size, uint64_t seed = 0) {
  // The product alone repeats every 256 bytes, so all pages would look alike; adding i >> 10
  // shifts each page by one. With seed 0, offset 0 gives 0 and offset 1024 gives 7168 + 1, which
  // is 1 in a byte. Pages 256 apart still hold equal bytes.
  std::vector<unsigned char> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i + seed) * 7 + (i >> 10));
  return bytes;
}

// Bytes the read leaves alone stay 0xEE. The buffer is returned even when the read fails, so a
// caller that expects a refusal must pass ok and look at that instead.
std::vector<unsigned char> read_at(mem_file_t& file, uint64_t offset, uint64_t size, bool* ok = nullptr) {
  std::vector<unsigned char> bytes(size, 0xEE);
  const bool done = file.read_block(bytes.data(), size, offset);
  if (ok != nullptr) *ok = done;
  return bytes;
}

auto_ptr_t<mem_file_t> new_file() {
  auto_ptr_t<mem_file_t> file;
  EXPECT_TRUE(mem_file_create(file));
  return file;
}

TEST(MemFile, NewFileIsEmptyAndNamed) {
  auto_ptr_t<mem_file_t> file = new_file();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->get_size(), 0u);
  EXPECT_EQ(file->page_size, 1024u);
  EXPECT_TRUE(file->pages.empty());
  EXPECT_FALSE(file->read_only);
  EXPECT_EQ(std::string(fs_file_location(file.get()).c_str()), "<MEMFILE><UNKNOWNFS><mem-file>");

  string_dyn_t text;
  ASSERT_TRUE(file->get_system_path(text));
  EXPECT_STREQ(text.c_str(), "<mem-file>");
  EXPECT_FALSE(file->get_ufs_path(text));
  // The same file answers differently once its device type changes: the UFS path was refused just
  // above and is now given.
  file->device_type = fs_device_type_unified;
  ASSERT_TRUE(file->get_ufs_path(text));
  EXPECT_STREQ(text.c_str(), "<mem-file>");
  EXPECT_EQ(std::string(fs_file_location(file.get()).c_str()), "<MEMFILE><UFS><mem-file>");

  fs_stat_t record;
  // A value other than zero, so the check below proves that stat writes the field.
  record.mtime = 99;
  ASSERT_TRUE(file->stat(&record));
  EXPECT_EQ(record.type, fs_dir_entry_file);
  EXPECT_EQ(record.mtime, 0u);
  EXPECT_TRUE(file->stat(nullptr));
  EXPECT_EQ(file->get_device_id(), 0xFFFF);
}

TEST(MemFile, WritesFillPagesAndReadsStayInsideTheFile) {
  auto_ptr_t<mem_file_t> file = new_file();
  const std::vector<unsigned char> bytes = pattern(3000);
  ASSERT_TRUE(file->write(bytes.data(), bytes.size()));
  EXPECT_EQ(file->position, 3000u);
  EXPECT_EQ(file->get_size(), 3000u);
  // 3000 bytes take 1024 + 1024 + 952, so the third page is partly filled.
  ASSERT_EQ(file->pages.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(file->pages[i]) << i;

  bool ok = false;
  // 2950 + 100 is 3050, past the end at 3000. Such a read is refused as a whole, not shortened to
  // the 50 bytes that exist; the next read ends exactly at 3000 and passes.
  read_at(*file, 2950, 100, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_at(*file, 2950, 50, &ok), std::vector<unsigned char>(bytes.begin() + 2950, bytes.end()));
  EXPECT_TRUE(ok);
  // Across page borders, and the whole file.
  EXPECT_EQ(read_at(*file, 1000, 1100), std::vector<unsigned char>(bytes.begin() + 1000, bytes.begin() + 2100));
  EXPECT_EQ(read_at(*file, 0, 3000), bytes);

  // file_t::read goes straight to the pages and keeps no read-back window.
  file->position = 1020;
  unsigned char four[4];
  ASSERT_TRUE(file->read(four, 4));
  EXPECT_EQ(std::vector<unsigned char>(four, four + 4), std::vector<unsigned char>(bytes.begin() + 1020, bytes.begin() + 1024));
  EXPECT_EQ(file->read_buffer, nullptr);

  // Overwriting inside keeps the size.
  file->position = 10;
  ASSERT_TRUE(file->write("xyz", 3));
  EXPECT_EQ(file->get_size(), 3000u);
  // The read starts one byte before the write at 10, so index 1 is the first overwritten byte.
  EXPECT_EQ(read_at(*file, 9, 5)[1], 'x');
}

// A finished request counts as success, while nullptr means refusal. Size zero or a null buffer is
// settled before the range is looked at: offset 999 in an empty file is accepted, and a write of
// nothing at 5000 neither grows the file nor makes a page.
TEST(MemFile, SizeZeroAndNullBuffersFinishAtOnce) {
  auto_ptr_t<mem_file_t> file = new_file();
  char byte = 0;
  EXPECT_EQ(file->io_read(&byte, 0, 999), mem_file_finished_request());
  EXPECT_EQ(file->io_read(nullptr, 5, 0), mem_file_finished_request());
  EXPECT_EQ(file->io_write(nullptr, 5, 0), mem_file_finished_request());
  EXPECT_EQ(file->io_write(&byte, 0, 5000), mem_file_finished_request());
  EXPECT_EQ(file->get_size(), 0u);
  EXPECT_TRUE(file->pages.empty());
  EXPECT_TRUE(file->is_done(mem_file_finished_request()));
  EXPECT_TRUE(file->wait(mem_file_finished_request()));
}

TEST(MemFile, WritingBeyondTheEndLeavesAHoleOfZeros) {
  auto_ptr_t<mem_file_t> file = new_file();
  file->position = 5000;
  ASSERT_TRUE(file->write("0123456789", 10));
  EXPECT_EQ(file->get_size(), 5010u);
  // 5000 / 1024 is 4, so the ten bytes land in the fifth slot, 904 bytes into the page that starts
  // at 4096.
  ASSERT_EQ(file->pages.size(), 5u);
  // Only the page that was written exists; the hole has empty slots.
  for (uint64_t i = 0; i < 4; ++i) EXPECT_FALSE(file->pages[i]) << i;
  EXPECT_TRUE(file->pages[4]);
  // Without the create flag, a slot inside the table that has no page yields the shared zero page,
  // while an index past the table yields nullptr.
  EXPECT_EQ(file->get_page(0, false), mem_file_t::zero_page());
  EXPECT_EQ(file->get_page(5, false), nullptr);
  // This covers the four empty slots and also bytes 4096 to 4999, the unwritten front of the page
  // that does exist.
  EXPECT_EQ(read_at(*file, 0, 5000), std::vector<unsigned char>(5000, 0));
  const std::vector<unsigned char> tail = read_at(*file, 4998, 12);
  // The explicit length keeps the leading zeros in the string. The literal is split because an
  // octal escape would otherwise swallow the digits that follow it.
  EXPECT_EQ(std::string(tail.begin(), tail.end()), std::string("\0\0" "0123456789", 12));
  // Reading the hole made no pages.
  for (uint64_t i = 0; i < 4; ++i) EXPECT_FALSE(file->pages[i]) << i;
}

TEST(MemFile, RangesThatWrapAroundAreRefused) {
  auto_ptr_t<mem_file_t> file = new_file();
  ASSERT_TRUE(file->write("abcd", 4));
  char out[8];
  // offset + size wraps to a small number: a naive end check would pass it.
  EXPECT_EQ(file->io_read(out, 8, ~uint64_t{0} - 3), nullptr);
  // Here the size is the huge part: 2^64 - 1 plus 2 wraps to 1, which lies inside the four-byte
  // file. The refusal must come before any copying, since out holds 8 bytes.
  EXPECT_EQ(file->io_read(out, ~uint64_t{0}, 2), nullptr);
  EXPECT_EQ(file->io_write(out, 8, ~uint64_t{0} - 3), nullptr);
  EXPECT_EQ(file->get_size(), 4u);
  EXPECT_EQ(file->pages.size(), 1u);
}

TEST(MemFile, SetSizeKeepsPagesUpToTheNewEnd) {
  auto_ptr_t<mem_file_t> file = new_file();
  const std::vector<unsigned char> bytes = pattern(3000);
  ASSERT_TRUE(file->write(bytes.data(), bytes.size()));

  ASSERT_TRUE(file->set_size(100));
  EXPECT_EQ(file->get_size(), 100u);
  // Page 0 holds the new end at 100, so it stays and the two pages after it go.
  EXPECT_EQ(file->pages.size(), 1u);
  bool ok = true;
  read_at(*file, 100, 1, &ok);
  EXPECT_FALSE(ok);

  // The kept page still holds its old bytes beyond the cut.
  ASSERT_TRUE(file->set_size(200));
  EXPECT_EQ(read_at(*file, 100, 100), std::vector<unsigned char>(bytes.begin() + 100, bytes.begin() + 200));

  // Growing past the kept pages reads zeros there.
  ASSERT_TRUE(file->set_size(2500));
  EXPECT_EQ(file->pages.size(), 3u);
  EXPECT_EQ(read_at(*file, 1024, 1476), std::vector<unsigned char>(1476, 0));

  ASSERT_TRUE(file->set_size(0));
  EXPECT_EQ(file->get_size(), 0u);
  // Even at size zero the first page is kept, so the count does not drop to 0.
  EXPECT_EQ(file->pages.size(), 1u);
}

// A new page starts as zeros: the rest of a partly written page, and pages
// made again after a cut (whose memory may be the old page's), read as zeros
// while the page holding the cut keeps its bytes.
TEST(MemFile, PagesMadeAgainAfterACutStartAsZeros) {
  // Each case writes a pattern, cuts the file, then writes two bytes far beyond the cut. A new
  // case needs rewrite_at beyond the page that holds the cut, or filling the expected bytes would
  // run past their end.
  struct case_t {
    const char* name;
    uint64_t written;
    uint64_t cut;
    uint64_t rewrite_at;
  };
  const case_t cases[] = {
      {"a few pages", 3000, 100, 2500},
      {"hundreds of pages, cut inside", 600 * 1024 + 7, 1500, 400 * 1024 + 3},
      {"hundreds of pages, cut to nothing, regrown past the old end", 600 * 1024, 0, 700 * 1024},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    auto_ptr_t<mem_file_t> file = new_file();
    // Seed 5 makes the first byte 35 instead of 0, so a wrongly cleared byte 0 shows too.
    const std::vector<unsigned char> bytes = pattern(c.written, 5);
    ASSERT_TRUE(file->write(bytes.data(), bytes.size()));
    EXPECT_EQ(read_at(*file, 0, c.written), bytes);

    ASSERT_TRUE(file->set_size(c.cut));
    file->position = c.rewrite_at;
    ASSERT_TRUE(file->write("XY", 2));
    ASSERT_EQ(file->get_size(), c.rewrite_at + 2);

    // The page holding the cut keeps its old bytes; every later page is new.
    const uint64_t kept_end = (c.cut / 1024 + 1) * 1024;
    std::vector<unsigned char> expected(c.rewrite_at + 2, 0);
    for (uint64_t i = 0; i < kept_end && i < c.written; ++i) expected[i] = bytes[i];
    expected[c.rewrite_at] = 'X';
    expected[c.rewrite_at + 1] = 'Y';
    const std::vector<unsigned char> actual = read_at(*file, 0, c.rewrite_at + 2);
    // Both ranges have rewrite_at + 2 bytes, as this form of mismatch requires. Reporting one
    // offset avoids printing hundreds of thousands of bytes on failure.
    const auto difference = std::mismatch(actual.begin(), actual.end(), expected.begin());
    EXPECT_EQ(difference.first, actual.end()) << "first wrong byte at " << (difference.first - actual.begin());
  }
}

// The whole block acts as one page, so page_size is the block's length, not 1024. Because nothing
// is copied, the block has to outlive the reads made through the file.
TEST(MemFile, FileOverABlockIsAReadOnlyView) {
  std::vector<unsigned char> block = pattern(64, 3);
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create_over(file, block.data(), block.size(), "block.txt"));
  EXPECT_TRUE(file->read_only);
  EXPECT_TRUE(file->single_block);
  EXPECT_EQ(file->get_size(), 64u);
  EXPECT_EQ(file->page_size, 64u);
  EXPECT_EQ(std::string(fs_file_location(file.get()).c_str()), "<MEMFILE><UNKNOWNFS>block.txt");

  // Not copied: the file shows the block as it is now.
  block[5] = 0xAB;
  EXPECT_EQ(read_at(*file, 0, 64), block);
  bool ok = true;
  read_at(*file, 60, 5, &ok);
  EXPECT_FALSE(ok);

  EXPECT_FALSE(file->write("x", 1));
  EXPECT_EQ(file->io_write("x", 1, 0), nullptr);
  EXPECT_EQ(block[0], pattern(64, 3)[0]);

  // The limit is the block's length, not the current size: 65 is refused, yet after shrinking to
  // 10 the file may grow back to 64.
  EXPECT_FALSE(file->set_size(65));
  EXPECT_EQ(file->get_size(), 64u);
  EXPECT_TRUE(file->set_size(10));
  EXPECT_EQ(file->get_size(), 10u);
  EXPECT_TRUE(file->set_size(64));
}

TEST(MemFile, FileOverAnEmptyBlock) {
  auto_ptr_t<mem_file_t> file;
  ASSERT_TRUE(mem_file_create_over(file, nullptr, 0, "empty"));
  EXPECT_EQ(file->get_size(), 0u);
  char byte;
  EXPECT_EQ(file->io_read(&byte, 1, 0), nullptr);
  EXPECT_FALSE(file->set_size(1));
}

TEST(MemFile, WriteAdoptFreesTheBufferAfterWriting) {
  auto_ptr_t<mem_file_t> file = new_file();
  // The file releases the buffer itself after a successful write, so it must come from malloc and
  // this test must not free it.
  char* heap = static_cast<char*>(std::malloc(3));
  std::memcpy(heap, "abc", 3);
  ASSERT_TRUE(file->write_adopt(heap, 3));  // the sanitizer build sees a leak otherwise
  EXPECT_EQ(read_at(*file, 0, 3), std::vector<unsigned char>({'a', 'b', 'c'}));
}

TEST(MemFile, CommitAndCancelAreRefused) {
  // The capture has to exist before the refused calls, or their messages would not land in it.
  test::message_capture_t capture;
  auto_ptr_t<mem_file_t> file = new_file();
  EXPECT_FALSE(file->commit());
  EXPECT_FALSE(file->cancel());
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].level, msg_level_error);
}

TEST(MemFileDeathTest, WritingThroughTheZeroPageIsFatal) {
  // This style runs the test binary anew for the child instead of only forking. The fatal write
  // happens in that child, so the zero page shared by this process stays untouched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(mem_file_t::zero_page()->write("x", 1, 0), "writing to ZERO page is not supported!");
}

}  // namespace
}  // namespace zarun

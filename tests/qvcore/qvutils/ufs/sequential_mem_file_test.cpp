/*
 * Checks a read-only file whose bytes lie in a chain of pages walked by a cursor. A read moves the
 * cursor to its offset, copies from there and leaves the cursor behind the last byte read, so the
 * current page and its start offset carry over from one call to the next. Most cases use a file
 * created over one block; the last builds a chain by hand to watch the walk between pages. Writes
 * and resizing are expected to fail and leave the size alone.
 */
#include "qvcore/qvutils/ufs/sequential_mem_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

// The letters repeat every 26 bytes, so a piece taken 10 or 25 bytes from its place differs from
// the right one.
std::string block_text(uint64_t size) {
  std::string text(size, '\0');
  for (uint64_t i = 0; i < size; ++i) text[i] = static_cast<char>('A' + i % 26);
  return text;
}

// The filler '?' does not occur in block_text, so bytes that were not read stand out.
std::string read_at(file_t& file, uint64_t offset, uint64_t size, bool* ok = nullptr) {
  std::string out(size, '?');
  const bool done = file.read_block(out.data(), size, offset);
  if (ok != nullptr) *ok = done;
  return out;
}

TEST(SequentialMemFile, ReadsAnywhereInItsBlock) {
  const std::string text = block_text(100);
  auto_ptr_t<sequential_mem_file_t> file;
  ASSERT_TRUE(sequential_mem_file_create(file, {text.data(), text.size()}, "units/a.txt", fs_device_type_unified));
  fs_stat_t record;
  ASSERT_TRUE(file->stat(&record));
  EXPECT_EQ(record.size, 100u);
  EXPECT_EQ(record.type, fs_dir_entry_file);
  EXPECT_EQ(file->device_type, fs_device_type_unified);
  EXPECT_EQ(std::string(fs_file_location(file.get()).c_str()), "<SEQMEMFILE><UFS>units/a.txt");
  string_dyn_t ufs;
  ASSERT_TRUE(file->get_ufs_path(ufs));
  EXPECT_STREQ(ufs.c_str(), "units/a.txt");

  EXPECT_EQ(read_at(*file, 10, 10), text.substr(10, 10));
  // The read began at 10 and took 10 bytes.
  EXPECT_EQ(file->cursor, 20u);
  // The cursor moves back.
  EXPECT_EQ(read_at(*file, 0, 10), text.substr(0, 10));
  EXPECT_EQ(read_at(*file, 0, 100), text);
  bool ok = true;
  read_at(*file, 95, 6, &ok);
  EXPECT_FALSE(ok);
  // Unlike mem_file_t, which treats a null buffer as finished, this file refuses it.
  EXPECT_EQ(file->io_read(nullptr, 1, 0), nullptr);
  char byte;
  // Offset and size add up to 0 after wrapping in this call and the next, so a check of the plain
  // sum against 100 would let both through.
  EXPECT_EQ(file->io_read(&byte, 1, ~uint64_t{0}), nullptr);
  EXPECT_EQ(file->io_read(&byte, ~uint64_t{0}, 1), nullptr);

  // Through file_t::read, front to back.
  file->position = 0;
  std::string all(100, '?');
  // Each read goes on from the position the one before it left, so four reads of 25 cover the
  // block.
  for (uint64_t i = 0; i < 100; i += 25) ASSERT_TRUE(file->read(all.data() + i, 25));
  EXPECT_EQ(all, text);
  EXPECT_EQ(file->read_buffer, nullptr);
}

TEST(SequentialMemFile, RefusesEveryWrite) {
  test::message_capture_t capture;
  const std::string text = block_text(100);
  auto_ptr_t<sequential_mem_file_t> file;
  ASSERT_TRUE(sequential_mem_file_create(file, {text.data(), text.size()}, "a", fs_device_type_system));
  EXPECT_FALSE(file->write("x", 1));
  EXPECT_EQ(file->io_write("x", 1, 100), nullptr);
  char* heap = static_cast<char*>(std::malloc(4));
  EXPECT_FALSE(file->write_adopt(heap, 4));
  std::free(heap);  // a refused buffer stays the caller's
  // Success passes the buffer on even when there is nothing to write, so no free follows here, in
  // contrast to the refused call above.
  EXPECT_TRUE(file->write_adopt(std::malloc(1), 0));
  EXPECT_FALSE(file->set_size(10));
  EXPECT_EQ(file->get_size(), 100u);
  ASSERT_EQ(capture.messages.size(), 3u);
  for (const test::captured_message_t& m : capture.messages) {
    EXPECT_EQ(m, (test::captured_message_t{msg_level_error, "attempt to write to read-only sequential_mem_file_t"}));
  }
}

TEST(SequentialMemFile, EmptyBlockGivesOneEmptyPage) {
  auto_ptr_t<sequential_mem_file_t> file;
  ASSERT_TRUE(sequential_mem_file_create(file, {}, "empty", fs_device_type_none));
  // An empty block still gets a page object, with no data behind it, so the chain has a first page
  // to start from.
  ASSERT_NE(file->first_page, nullptr);
  EXPECT_EQ(file->first_page->length, 0u);
  EXPECT_EQ(file->first_page->data, nullptr);
  EXPECT_EQ(file->get_size(), 0u);
  char byte;
  EXPECT_EQ(file->io_read(&byte, 0, 0), mem_file_finished_request());
  EXPECT_EQ(file->io_read(&byte, 1, 0), nullptr);
}

// A chain of pages, as the append path would build it: the cursor walks
// forward page by page and restarts from the first page only when it moves back.
TEST(SequentialMemFile, SeeksAlongAChainOfPages) {
  const std::string text = block_text(30);
  // The pages cover offsets 0 to 9, 10 to 19 and 20 to 29. The file sits on the stack but frees
  // its pages, hence each must be allocated with new.
  sequential_mem_file_t file("chain", fs_device_type_none);
  sequential_mem_file_t::page_t* pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new sequential_mem_file_t::page_t(10);  // owned: freed with the file
    std::memcpy(pages[i]->data, text.data() + 10 * i, 10);
    if (i > 0) pages[i - 1]->next = pages[i];
  }
  file.first_page = pages[0];
  file.current_page = pages[0];
  // Set by hand, the size must match the sum of the page lengths, since reads and seeks are
  // checked against it.
  file.size = 30;

  // Takes 5 bytes from the first page, 10 from the second and 5 from the third, which ends at
  // offset 25 with the third page current.
  EXPECT_EQ(read_at(file, 5, 20), text.substr(5, 20));
  EXPECT_EQ(file.current_page, pages[2]);
  EXPECT_EQ(file.current_page_start, 20u);
  EXPECT_EQ(read_at(file, 25, 5), text.substr(25, 5));
  // From 30 back to 12 is a move backwards: the walk starts over at the first page and stops in
  // the second, which begins at 10.
  ASSERT_TRUE(file.seek(12));
  EXPECT_EQ(file.current_page, pages[1]);
  EXPECT_EQ(file.current_page_start, 10u);
  EXPECT_TRUE(file.seek(30));  // the end is a place
  EXPECT_FALSE(file.seek(31));
  // The refused seek to 31 left the cursor where the seek to 30 had put it.
  EXPECT_EQ(file.cursor, 30u);
  EXPECT_EQ(read_at(file, 0, 30), text);
}

}  // namespace
}  // namespace zarun

/*
 * Checks buffered reading, writing and the error paths of file_t through memory_file_t, which
 * keeps the contents in memory and logs the reads that reach it. A small read fills a window of up
 * to 8192 bytes, described by window_offset and window_size, and later reads inside it need no
 * transfer. A write discards the window and a failed refill empties it, so that old bytes are not
 * returned. The tests set position and window_size directly to reach these states.
 */
#include "qvcore/ufs/fs_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/memory_device.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

using test::memory_file_t;

std::string bytes(size_t count) {
  std::string s(count, '\0');
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char>('A' + i % 26);
  return s;
}

// The read of 10 bytes fetches the whole file, 100 bytes, as it fits the window; the second read
// adds no transfer to the log.
TEST(FileRead, SmallReadFillsTheWindowAndTheNextOneCopiesFromIt) {
  memory_file_t file("/mem/file.bin", bytes(100));
  char out[10];
  ASSERT_TRUE(file.read(out, 10));
  EXPECT_EQ(std::string(out, 10), bytes(100).substr(0, 10));
  EXPECT_EQ(file.window_offset, 0u);
  EXPECT_EQ(file.window_size, 100u);
  ASSERT_TRUE(file.read(out, 10));
  EXPECT_EQ(std::string(out, 10), bytes(100).substr(10, 10));
  EXPECT_EQ(file.reads, (std::vector<memory_file_t::transfer_t>{{0, 100}}));
  EXPECT_EQ(file.position, 20u);
}

// 9000 bytes exceed the 8192-byte window, so they are fetched in one transfer of exactly that
// size.
TEST(FileRead, LargeReadGoesStraightToTheFileAndLeavesTheWindow) {
  memory_file_t file("/mem/file.bin", bytes(20000));
  std::vector<char> out(9000);
  ASSERT_TRUE(file.read(out.data(), 9000));
  EXPECT_EQ(std::string(out.data(), 9000), bytes(20000).substr(0, 9000));
  EXPECT_EQ(file.reads, (std::vector<memory_file_t::transfer_t>{{0, 9000}}));
  EXPECT_EQ(file.window_size, 0u);
  EXPECT_EQ(file.position, 9000u);
}

TEST(FileRead, ReadAcrossTheWindowEndTakesTheRestFromARefill) {
  memory_file_t file("/mem/file.bin", bytes(10000));
  std::vector<char> out(8200);
  ASSERT_TRUE(file.read(out.data(), 100));    // window [0, 8192)
  // Moving the position does not drop the window; bytes 8000 to 8191 are still in it. The refill
  // then asks for 10000 - 8192 = 1808 bytes, not a full window.
  file.position = 8000;
  ASSERT_TRUE(file.read(out.data(), 1000));   // 192 from the window, 808 from a refill at 8192
  EXPECT_EQ(std::string(out.data(), 1000), bytes(10000).substr(8000, 1000));
  EXPECT_EQ(file.reads, (std::vector<memory_file_t::transfer_t>{{0, 8192}, {8192, 1808}}));
  EXPECT_EQ(file.position, 9000u);
}

TEST(FileRead, ReadingPastTheEndFailsAndKeepsThePosition) {
  test::message_capture_t capture;
  memory_file_t file("/mem/file.bin", bytes(100));
  char out[20];
  file.position = 90;
  EXPECT_FALSE(file.read(out, 20));
  EXPECT_EQ(file.position, 90u);
  ASSERT_EQ(capture.messages.size(), 1u);
  EXPECT_EQ(capture.messages[0], (test::captured_message_t{msg_level_error,
                                                           "[fs] cached read - read request too big (mem:/mem/file.bin)"}));

  // Also when part of the request was already copied from the window.
  file.position = 0;
  ASSERT_TRUE(file.read(out, 1));
  file.position = 95;
  // Five bytes can come from the window before the file ends; the position must still read 95
  // afterwards so that the caller can retry with a shorter read.
  EXPECT_FALSE(file.read(out, 10));
  EXPECT_EQ(file.position, 95u);
  // The last bytes are still there to read.
  ASSERT_TRUE(file.read(out, 5));
  EXPECT_EQ(std::string(out, 5), bytes(100).substr(95, 5));
}

TEST(FileRead, ZeroBytesSucceedEvenWithoutABufferAndNullBuffersFail) {
  memory_file_t file("/mem/file.bin", bytes(10));
  // A size of 0 succeeds whatever the pointer is, while null with more bytes is refused before any
  // read reaches the file.
  EXPECT_TRUE(file.read(nullptr, 0));
  EXPECT_FALSE(file.read(nullptr, 1));
  EXPECT_TRUE(file.write(nullptr, 0));
  EXPECT_FALSE(file.write(nullptr, 1));
  EXPECT_TRUE(file.read_block(nullptr, 0, 5));
  EXPECT_FALSE(file.read_block(nullptr, 1, 5));
  EXPECT_TRUE(file.reads.empty());
  EXPECT_EQ(file.position, 0u);
}

// A failed refill used to leave the window covering bytes it never read: the
// next read at that position copied whatever the buffer held before and
// reported success.
TEST(FileRead, FailedRefillEmptiesTheWindow) {
  test::message_capture_t capture;
  memory_file_t file("/mem/file.bin", bytes(100));
  char out[10];
  ASSERT_TRUE(file.read(out, 10));  // the buffer now holds the first 100 bytes
  file.position = 50;
  file.window_size = 0;  // as after a write: the window is gone, the buffer memory is not
  file.fail_reads = true;
  EXPECT_FALSE(file.read(out, 10));
  EXPECT_EQ(file.window_size, 0u);
  file.fail_reads = false;
  // The buffer still holds the old letters for this range; changing the contents makes a read from
  // stale memory differ from a real one.
  file.contents.replace(50, 10, "0123456789");
  ASSERT_TRUE(file.read(out, 10));
  EXPECT_EQ(std::string(out, 10), "0123456789");

  // The same past the end of the file, where the refill asks for more bytes
  // than there are.
  file.position = 150;
  EXPECT_FALSE(file.read(out, 10));
  // Asked twice because a window left behind by the first failure would let the second read
  // succeed.
  EXPECT_FALSE(file.read(out, 10));
  EXPECT_EQ(file.window_size, 0u);
  EXPECT_EQ(file.position, 150u);
  ASSERT_GE(capture.messages.size(), 3u);
  EXPECT_EQ(capture.messages[0].text, "[fs] cached read - buffer update failed (mem:/mem/file.bin)");
}

TEST(FileWrite, WritingAfterReadingEmptiesTheWindow) {
  memory_file_t file("/mem/file.bin", bytes(100));
  char out[10];
  ASSERT_TRUE(file.read(out, 10));
  file.position = 20;
  ASSERT_TRUE(file.write("0123456789", 10));
  EXPECT_EQ(file.position, 30u);
  EXPECT_EQ(file.read_buffer, nullptr);
  EXPECT_EQ(file.window_size, 0u);
  file.position = 20;
  ASSERT_TRUE(file.read(out, 10));
  EXPECT_EQ(std::string(out, 10), "0123456789");
  EXPECT_EQ(file.reads.size(), 2u);  // read again, not from the old window
}

TEST(FileWrite, PrintfAndWriteAdopt) {
  memory_file_t file("/mem/file.bin", "");
  ASSERT_TRUE(file.printf("%s=%d\r\n", "count", 42));
  void* heap = std::malloc(3);
  std::memcpy(heap, "xyz", 3);
  // write_adopt takes over the block on success, so the test must not free it. "count=42\r\n" is
  // 10 bytes and "xyz" 3, hence position 13.
  ASSERT_TRUE(file.write_adopt(heap, 3));  // freed on success (the sanitizer build checks)
  EXPECT_EQ(file.contents, "count=42\r\nxyz");
  EXPECT_EQ(file.position, 13u);
}

TEST(FileBase, AtomicOperationsAreRefusedOnOrdinaryFiles) {
  test::message_capture_t capture;
  memory_file_t file("/mem/file.bin", "");
  // Both are refused with one message each, which names the operation and the file.
  EXPECT_FALSE(file.commit());
  EXPECT_FALSE(file.cancel());
  ASSERT_EQ(capture.messages.size(), 2u);
  EXPECT_EQ(capture.messages[0].text, "[file_t] Cannot use commit atomic operation on file mem:/mem/file.bin");
  EXPECT_EQ(capture.messages[1].text, "[file_t] Cannot use cancel atomic operation on file mem:/mem/file.bin");
  EXPECT_EQ(file.get_device_id(), 0xFFFF);
  EXPECT_FALSE(file.set_size(0));
}

TEST(FileBase, LocationOfNoFile) { EXPECT_STREQ(fs_file_location(nullptr).c_str(), "<NULL>"); }

TEST(FileBaseDeathTest, SizeOfAFileThatCannotBeStattedIsFatal) {
  // The threadsafe style runs the test program again for the child, so the statement has to set up
  // what it needs: the handler is installed inside it so that the message reaches stderr, where
  // EXPECT_DEATH looks.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        console_message_handler_install();
        memory_file_t file("/mem/file.bin", "abc");
        file.fail_stat = true;
        (void)file.get_size();
      },
      "qvcore/ufs/fs_file\\([0-9]+\\): .*get_size.*: Failed to stat opened file!");
}

}  // namespace
}  // namespace zarun

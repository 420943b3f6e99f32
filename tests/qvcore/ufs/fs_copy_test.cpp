/*
 * Copies known text with fs_copy and fs_copy_blocks, then checks the bytes that arrive, the
 * positions left on the files and the error messages. Memory files hold the data; a spy file wraps
 * one of them, notes the requested transfers and can refuse those past a chosen byte. It stands on
 * the destination side for write failures and on the source side for read failures, and the result
 * is read from the file that received the bytes. Two tests use real files on disk.
 */
#include "qvcore/ufs/fs_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using test::read_file;
using test::write_file;

// The pattern repeats after 23 bytes, which divides neither 4096 nor 1 MiB, so a block that lands
// in the wrong place shows up: byte 4096 is first + 2 (4096 % 23), not first. With 'k' the values
// reach 129, so bytes above 127 are copied too.
std::string text_of(uint64_t size, char first) {
  std::string text(size, '\0');
  for (uint64_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// Uses EXPECT because ASSERT needs a function returning void. A test that depends on the position
// sets it after this call.
auto_ptr_t<mem_file_t> mem_file_with(const std::string& text) {
  auto_ptr_t<mem_file_t> file;
  EXPECT_TRUE(mem_file_create(file));
  EXPECT_TRUE(file->write(text.data(), text.size()));
  return file;
}

// A memory file that records the transfers it is asked for and fails every
// read or write that reaches a chosen byte or beyond.
class spy_file_t final : public file_t {
 public:
  spy_file_t() : file_t("spy") { (void)mem_file_create(inner); }
  bool stat(fs_stat_t* record) override { return inner->stat(record); }
  fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset) override {
    // Recorded before the check, so a refused request appears in the list as well.
    reads.push_back({offset, size});
    // The end of the request is compared, so one that starts below the limit but crosses it is
    // refused whole: with 4097, [0, 4096) passes and [4096, 8192) fails. The default is the
    // largest uint64_t, which no sum can exceed.
    if (offset + size > fail_read_at) return nullptr;
    return inner->io_read(buffer, size, offset);
  }
  fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset) override {
    writes.push_back({offset, size});
    if (offset + size > fail_write_at) return nullptr;
    return inner->io_write(buffer, size, offset);
  }
  // Succeeds for whatever request it gets; an injected failure is the null returned by io_read or
  // io_write.
  bool wait(fs_io_request_t*) override { return true; }
  bool get_system_path(mstring_t&) const override { return false; }
  bool get_ufs_path(mstring_t&) const override { return false; }
  bool get_location(mstring_t& out) const override { return out.assign_cstr("<SPY>spy"); }

  auto_ptr_t<mem_file_t> inner;
  std::vector<std::pair<uint64_t, uint64_t>> reads;   // {offset, size}
  std::vector<std::pair<uint64_t, uint64_t>> writes;  // {offset, size}
  uint64_t fail_read_at = ~uint64_t{0};  // offset of the first byte that cannot be read
  uint64_t fail_write_at = ~uint64_t{0};
};

class FsCopy : public test::file_system_test {};

// While nothing fails the bytes move in blocks of 1 MiB (a rest of at most
// 4096 bytes in one small block); a small source in one block of its size.
TEST_F(FsCopy, CopiesInBlocksAndRewindsBothFiles) {
  using transfers_t = std::vector<std::pair<uint64_t, uint64_t>>;
  constexpr uint64_t mib = uint64_t{1} << 20;
  struct case_t {
    uint64_t size;
    transfers_t writes;
  };
  const case_t cases[] = {
      {3000, {{0, 3000}}},
      {10000, {{0, 10000}}},
      {2 * mib + 100, {{0, mib}, {mib, mib}, {2 * mib, 100}}},
      {2 * mib + 5000, {{0, mib}, {mib, mib}, {2 * mib, 5000}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string text = text_of(c.size, 'a');
    auto_ptr_t<mem_file_t> source = mem_file_with(text);
    spy_file_t destination;
    // A start other than 0 shows that fs_copy rewinds first; otherwise the first write would be
    // recorded at 77.
    destination.position = 77;
    ASSERT_TRUE(fs_copy(&destination, source.get()));
    EXPECT_EQ(destination.writes, c.writes);
    EXPECT_EQ(source->position, 0u);
    EXPECT_EQ(destination.position, 0u);
    std::string copied(c.size, '?');
    ASSERT_TRUE(destination.inner->read_block(copied.data(), copied.size(), 0));
    EXPECT_TRUE(copied == text);
  }
}

// A failure inside a large block reports, and leaves behind, exactly what a
// copy in 4096-byte blocks from the start would have.
TEST_F(FsCopy, AFailureInsideALargeBlockIsReportedPerSmallBlock) {
  constexpr uint64_t size = (uint64_t{3} << 20) + 777;
  const std::string text = text_of(size, 'a');
  struct case_t {
    bool fail_write;
    uint64_t fail_at;
    uint64_t kept;
    const char* message;
  };
  // Byte 1500000 lies in the second large block, which starts at 1048576. In steps of 4096 the
  // blocks before it end at 366 * 4096 = 1499136, so 110 small blocks of that large one are still
  // kept. The last row refuses the final byte, which loses the whole rest of 777 and keeps
  // 3145728.
  const case_t cases[] = {
      {true, 1500000, 1499136, "[fs_copy] error writing block: <SPY>spy @ 1499136 (chunk size 4096)"},
      {false, 1500000, 1499136, "[fs_copy] error reading block: <SPY>spy @ 1499136 (chunk size 4096)"},
      {false, size - 1, size - 777, "[fs_copy] error reading block: <SPY>spy @ 3145728 (chunk size 777)"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.message);
    test::message_capture_t capture;
    spy_file_t spy;
    auto_ptr_t<mem_file_t> memory;
    ASSERT_TRUE(mem_file_create(memory));
    if (c.fail_write) {
      ASSERT_TRUE(memory->write(text.data(), text.size()));
      spy.fail_write_at = c.fail_at;
      EXPECT_FALSE(fs_copy(&spy, memory.get()));
    } else {
      ASSERT_TRUE(spy.inner->write(text.data(), text.size()));
      spy.fail_read_at = c.fail_at;
      EXPECT_FALSE(fs_copy(memory.get(), &spy));
    }
    // The receiving file is the one behind the spy when writes fail and the plain memory file when
    // reads fail.
    file_t& written = c.fail_write ? static_cast<file_t&>(*spy.inner) : static_cast<file_t&>(*memory);
    ASSERT_EQ(written.get_size(), c.kept);
    std::string kept(c.kept, '?');
    ASSERT_TRUE(written.read_block(kept.data(), kept.size(), 0));
    EXPECT_TRUE(kept == text.substr(0, c.kept));
    // Exactly two messages: a refused large block must not report itself, just the small block
    // that fails after it and then the copy as a whole.
    EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{
                                    {msg_level_error, c.message},
                                    {msg_level_error, "[fs_copy] failed to copy files!"},
                                }));
  }
}

// A destination longer than the source keeps its tail unless it was opened
// create_truncate.
TEST_F(FsCopy, LongerDestinationKeepsItsTailUnlessTruncated) {
  const std::string source_text = text_of(10000, 'a');
  // 'A' to 'W' share no character with 'a' to 'w', so leftover old bytes cannot pass for copied
  // ones.
  const std::string old_text = text_of(12000, 'A');
  auto_ptr_t<mem_file_t> source = mem_file_with(source_text);
  struct case_t {
    fs_open_mode_t mode;
    std::string expected;
  };
  const case_t cases[] = {
      {fs_open_mode_t::create_truncate, source_text},
      {fs_open_mode_t::create_or_read_write, source_text + old_text.substr(10000)},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(fs_open_mode_text(c.mode));
    write_file(on_disk("out.bin"), old_text);
    auto_ptr_t<file_t> out = device->open("out.bin", c.mode);
    ASSERT_TRUE(out);
    ASSERT_TRUE(fs_copy(out.get(), source.get()));
    // Released before the file is read back, so the check sees what is on disk after closing.
    out.reset();
    const std::string written = read_file(on_disk("out.bin"));
    EXPECT_EQ(written.size(), c.expected.size());
    EXPECT_TRUE(written == c.expected);
  }
}

// Goes from disk to memory and back to disk, so the final comparison covers both directions.
TEST_F(FsCopy, CopiesBetweenFilesOnDisk) {
  const std::string text = text_of(4096 * 3, 'k');  // whole blocks only
  write_file(on_disk("in.bin"), text);
  auto_ptr_t<file_t> in = device->open("in.bin", fs_open_mode_t::read_only);
  auto_ptr_t<mem_file_t> memory;
  ASSERT_TRUE(mem_file_create(memory));
  ASSERT_TRUE(fs_copy(memory.get(), in.get()));
  EXPECT_EQ(memory->get_size(), text.size());
  auto_ptr_t<file_t> out = device->open("out.bin", fs_open_mode_t::create_truncate);
  ASSERT_TRUE(fs_copy(out.get(), memory.get()));
  out.reset();
  EXPECT_TRUE(read_file(on_disk("out.bin")) == text);
}

// Both pointers are checked before either file is touched: the position stays at 2 instead of
// being rewound, the three bytes remain, and each refusal gives one message naming the side that
// is missing.
TEST_F(FsCopy, MissingFilesAreRefusedUntouched) {
  test::message_capture_t capture;
  auto_ptr_t<mem_file_t> file = mem_file_with("abc");
  file->position = 2;
  EXPECT_FALSE(fs_copy(file.get(), nullptr));
  EXPECT_FALSE(fs_copy(nullptr, file.get()));
  EXPECT_EQ(file->position, 2u);
  EXPECT_EQ(file->get_size(), 3u);
  EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{
                                  {msg_level_error, "[fs_copy] incorrect source file!"},
                                  {msg_level_error, "[fs_copy] incorrect destination file!"},
                              }));
}

// 10000 bytes would normally move as one block; once that is refused the copy proceeds in steps of
// 4096, and the blocks before the failing one stay in the destination.
TEST_F(FsCopy, FailedBlocksAreReportedAndKeepWhatWasWritten) {
  const std::string text = text_of(10000, 'a');
  {
    test::message_capture_t capture;
    auto_ptr_t<mem_file_t> source = mem_file_with(text);
    spy_file_t destination;
    destination.fail_write_at = 4097;  // the second block
    EXPECT_FALSE(fs_copy(&destination, source.get()));
    EXPECT_EQ(destination.inner->get_size(), 4096u);
    EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{
                                    {msg_level_error, "[fs_copy] error writing block: <SPY>spy @ 4096 (chunk size 4096)"},
                                    {msg_level_error, "[fs_copy] failed to copy files!"},
                                }));
  }
  {
    test::message_capture_t capture;
    spy_file_t source;
    ASSERT_TRUE(source.inner->write(text.data(), text.size()));
    source.fail_read_at = 8193;  // the third block
    auto_ptr_t<mem_file_t> destination;
    ASSERT_TRUE(mem_file_create(destination));
    EXPECT_FALSE(fs_copy(destination.get(), &source));
    EXPECT_EQ(destination->get_size(), 8192u);
    EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{
                                    {msg_level_error, "[fs_copy] error reading block: <SPY>spy @ 8192 (chunk size 1808)"},
                                    {msg_level_error, "[fs_copy] failed to copy files!"},
                                }));
  }
}

// Unlike fs_copy, fs_copy_blocks does not rewind: it reads from position 4 to the end, puts those
// six bytes at 6, leaves the source position alone and moves the destination to 6 + 6 = 12.
TEST_F(FsCopy, BlocksCopyFromTheSourcePositionToTheDestinationPosition) {
  auto_ptr_t<mem_file_t> source = mem_file_with("0123456789");
  auto_ptr_t<mem_file_t> destination = mem_file_with("abcdef");
  source->position = 4;
  destination->position = 6;
  ASSERT_TRUE(fs_copy_blocks(destination.get(), source.get()));
  EXPECT_EQ(source->position, 4u);
  EXPECT_EQ(destination->position, 12u);
  std::string all(12, '?');
  ASSERT_TRUE(destination->read_block(all.data(), 12, 0));
  EXPECT_EQ(all, "abcdef456789");

  // Nothing left to copy, also from a position past the end.
  for (uint64_t position : {10u, 11u, 5000u}) {
    // A plain unsigned size - position would wrap here: 10 - 11 becomes a huge count. Such
    // positions have to count as nothing to copy, which is success.
    source->position = position;
    EXPECT_TRUE(fs_copy_blocks(destination.get(), source.get()));
    EXPECT_EQ(destination->position, 12u);
  }
}

}  // namespace
}  // namespace zarun

/*
 * Decodes compressed chunks through the pooled processors, with a reader that serves the file from
 * memory. A test builds a payload, compresses it, hides it behind junk bytes and hands the reader
 * to a processor, which prefetches blocks and decodes them as they are waited for. The reader
 * records each read asked for and counts those still in flight, so the tests can check order,
 * offsets and clean-up as well as the decoded bytes. A processor must be given back before its
 * reader is destroyed, because giving it back waits for the reads left over.
 */
#include "qvcore/ufs/fs_proc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "support/compressed_streams.h"

namespace zarun {

// A read of the memory reader: its bytes land only when it is waited for, so
// a decoder that looked at a block before its read was waited for would see
// stale bytes.
struct fs_block_read_t {
  void* buffer;
  uint64_t size;
  uint64_t offset;
};

namespace {

using bytes_t = std::vector<uint8_t>;

// Serves a file held in memory; can refuse to start the read at one file
// offset, or report the read there as failed.
class memory_reader_t : public fs_block_reader_t {
 public:
  explicit memory_reader_t(bytes_t file) : file_(std::move(file)) {}
  // Runs at the end of every test that has a reader, so a processor that drops a pending read
  // fails even a test that expects the decoding to fail.
  ~memory_reader_t() override { EXPECT_EQ(in_flight, 0) << "a read was never waited for"; }

  fs_block_read_t* read(int64_t handle, void* buffer, uint64_t size, uint64_t offset) override {
    EXPECT_EQ(handle, 42);
    // Recorded before the refusal below, so a refused read is listed here but not counted in
    // in_flight: it has no read object to wait for.
    started.push_back({offset, size});
    if (offset == refuse_at) return nullptr;
    ++in_flight;
    return new fs_block_read_t{buffer, size, offset};
  }

  bool wait(fs_block_read_t* read) override {
    --in_flight;
    // The offset is checked first, because the subtraction would wrap around for an offset past
    // the end; adding offset and size instead could overflow.
    const bool in_file = read->offset <= file_.size() && read->size <= file_.size() - read->offset;
    // A failed read may still have delivered its bytes: only its result tells.
    if (in_file) std::memcpy(read->buffer, file_.data() + read->offset, read->size);
    const bool ok = in_file && read->offset != fail_at;
    delete read;
    return ok;
  }

  struct span_t {
    uint64_t offset, size;
    // Lets EXPECT_EQ compare single spans and whole vectors of them.
    bool operator==(const span_t&) const = default;
  };
  std::vector<span_t> started;
  int in_flight = 0;
  // The largest offset stands for no refusal, and likewise for fail_at, as no read in these tests
  // starts there.
  uint64_t refuse_at = UINT64_MAX;
  uint64_t fail_at = UINT64_MAX;

 private:
  bytes_t file_;
};

// Compressible but not trivially so: runs of text between random bytes.
bytes_t make_payload(size_t size) {
  bytes_t out(size);
  // The fixed start value gives the same payload on every run. It must not be zero, since shifts
  // and xors would then produce zeros for ever.
  uint32_t s = 0x2545F491u;
  const char text[] = "the quick brown fox jumps over the lazy dog ";
  for (size_t i = 0; i < size; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Out of every three runs of 512 bytes the first is text and the other two are random. In
    // 100000 bytes that makes 130 random runs, 66560 bytes that hardly shrink, just above the
    // 65536 bytes of four blocks. A smaller payload or more text could leave the ring without a
    // wrap.
    out[i] = (i / 512) % 3 != 0 ? uint8_t(s) : uint8_t(text[i % (sizeof text - 1)]);
  }
  return out;
}

using test::deflate_bytes;
using test::zstd_bytes;

bytes_t compress(uint8_t type, const bytes_t& data) {
  switch (type) {
    // The window size follows zlib's convention: 15 writes a zlib header and checksum, -15 the
    // bare deflate data.
    case fs_compression_zlib: return deflate_bytes(data, 15);
    case fs_compression_deflate: return deflate_bytes(data, -15);
    default: return zstd_bytes(data);
  }
}

// Not zero, so a processor that left out base_offset would read the wrong bytes.
constexpr uint64_t junk_size = 7;

// The compressed stream stored behind 7 junk bytes, as a chunk inside a file.
bytes_t file_with(const bytes_t& stream) {
  bytes_t file(junk_size + stream.size(), 0xEE);
  std::copy(stream.begin(), stream.end(), file.begin() + junk_size);
  return file;
}

fs_proc_t* start_chunk(uint8_t type, memory_reader_t& reader, uint64_t stored_size) {
  fs_proc_t* proc = request_io_proc(type);
  // ASSERT_NE cannot be used in a function that returns a value, hence the check and the separate
  // return.
  EXPECT_NE(proc, nullptr);
  if (proc == nullptr) return nullptr;
  proc->backend = &reader;
  proc->handle = 42;
  proc->base_offset = junk_size;
  proc->input_size = stored_size;
  // Comes last because the reads it starts are placed by the fields set above.
  fs_proc_prefetch(proc, 0);
  return proc;
}

// Decodes `unpacked` bytes of a chunk; the result and the bytes.
bool read_chunk(uint8_t type, memory_reader_t& reader, uint64_t stored_size, bytes_t& out) {
  fs_proc_t* proc = start_chunk(type, reader, stored_size);
  if (proc == nullptr) return false;
  // The result is kept so that the processor goes back to the pool on failure too, which also
  // waits for its pending reads.
  const bool ok = fs_proc_read(proc, out.data(), out.size());
  release_io_proc(proc);
  return ok;
}

class fs_proc_kind_test : public testing::TestWithParam<uint8_t> {};

TEST_P(fs_proc_kind_test, decodes_a_chunk_behind_junk_bytes) {
  const bytes_t payload = make_payload(100000);
  const bytes_t stream = compress(GetParam(), payload);
  ASSERT_GT(stream.size(), 4 * fs_proc_t::block_size) << "the ring must wrap around";
  memory_reader_t reader(file_with(stream));
  bytes_t out(payload.size());
  ASSERT_TRUE(read_chunk(GetParam(), reader, stream.size(), out));
  EXPECT_EQ(out, payload);
  // Every block is read once, in order, at the chunk's place in the file.
  for (size_t i = 0; i < reader.started.size(); ++i) {
    const uint64_t start = i * fs_proc_t::block_size;
    EXPECT_EQ(reader.started[i], (memory_reader_t::span_t{junk_size + start,
                                                          std::min<uint64_t>(fs_proc_t::block_size, stream.size() - start)}));
  }
  // Rounds up, so a short last block counts as one: 66000 bytes would need 5 blocks of 16384, the
  // last holding 464.
  EXPECT_EQ(reader.started.size(), (stream.size() + fs_proc_t::block_size - 1) / fs_proc_t::block_size);
}

TEST_P(fs_proc_kind_test, prefetch_keeps_four_blocks_in_flight) {
  const bytes_t stream = compress(GetParam(), make_payload(100000));
  memory_reader_t reader(file_with(stream));
  fs_proc_t* proc = start_chunk(GetParam(), reader, stream.size());
  ASSERT_NE(proc, nullptr);
  EXPECT_EQ(reader.in_flight, 4);
  // Blocks already in the ring are not read again.
  fs_proc_prefetch(proc, 100);
  // The stream has more than four blocks, so a fifth read would show here if the prefetch went
  // past the ring.
  EXPECT_EQ(reader.started.size(), 4u);
  release_io_proc(proc);
  EXPECT_EQ(reader.in_flight, 0);
}

TEST_P(fs_proc_kind_test, truncated_stream_fails_promptly) {
  const bytes_t payload = make_payload(100000);
  const bytes_t stream = compress(GetParam(), payload);
  memory_reader_t reader(file_with(stream));
  bytes_t out(payload.size());
  const auto begin = std::chrono::steady_clock::now();
  // Only the stored size is cut: the file still holds the last 100 bytes, so a processor that read
  // past input_size would wrongly succeed. The time limit catches a decoder that keeps waiting for
  // input that never comes.
  EXPECT_FALSE(read_chunk(GetParam(), reader, stream.size() - 100, out));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

TEST_P(fs_proc_kind_test, unpacked_size_beyond_the_stream_fails_promptly) {
  const bytes_t payload = make_payload(100000);
  const bytes_t stream = compress(GetParam(), payload);
  memory_reader_t reader(file_with(stream));
  // Asks for one byte more than the stream can produce. The read as a whole fails, yet the payload
  // before that byte must have been delivered.
  bytes_t out(payload.size() + 1);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(read_chunk(GetParam(), reader, stream.size(), out));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), out.begin()));
}

TEST_P(fs_proc_kind_test, failed_block_reads_fail_the_read) {
  const bytes_t payload = make_payload(100000);
  const bytes_t stream = compress(GetParam(), payload);
  // The bad block is the third, at file offset 7 + 32768 = 32775, so the prefetch in start_chunk
  // already meets it. The error must be kept until fs_proc_read reports it, and the good reads
  // around it still have to be waited for.
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "read not started" : "read failed");
    memory_reader_t reader(file_with(stream));
    (refuse ? reader.refuse_at : reader.fail_at) = junk_size + 2 * fs_proc_t::block_size;
    bytes_t out(payload.size());
    EXPECT_FALSE(read_chunk(GetParam(), reader, stream.size(), out));
  }
}

TEST_P(fs_proc_kind_test, corrupt_stream_fails) {
  const bytes_t payload = make_payload(100000);
  bytes_t stream = compress(GetParam(), payload);
  // Raw deflate has no checksum, so damage in the middle alone might decode to wrong bytes without
  // an error. The first byte is changed as well, which hits the block header there and the stream
  // header of the other two formats.
  for (size_t i = 0; i < 16; ++i) stream[stream.size() / 2 + i] ^= 0x5A;
  stream[0] ^= 0x80;
  memory_reader_t reader(file_with(stream));
  bytes_t out(payload.size());
  EXPECT_FALSE(read_chunk(GetParam(), reader, stream.size(), out));
}

TEST_P(fs_proc_kind_test, pooled_processors_are_reused_fresh) {
  const bytes_t payload = make_payload(5000);
  const bytes_t stream = compress(GetParam(), payload);
  memory_reader_t reader(file_with(stream));
  // Taken and given back once so that the pool's next processor is known.
  fs_proc_t* first = request_io_proc(GetParam());
  release_io_proc(first);
  // The first round gets a processor that has decoded nothing, the second one that has finished a
  // whole stream and must start over.
  for (int round = 0; round < 2; ++round) {
    fs_proc_t* proc = start_chunk(GetParam(), reader, stream.size());
    EXPECT_EQ(proc, first) << "last given back, first taken";
    // Checked after the prefetch, so starting reads must not move the position; only decoding may.
    EXPECT_EQ(proc->input_position, 0u);
    bytes_t out(payload.size());
    EXPECT_TRUE(fs_proc_read(proc, out.data(), out.size()));
    EXPECT_EQ(out, payload);
    release_io_proc(proc);
  }
}

INSTANTIATE_TEST_SUITE_P(kinds, fs_proc_kind_test,
                         testing::Values(uint8_t(fs_compression_zlib), uint8_t(fs_compression_deflate),
                                         uint8_t(fs_compression_zstd)),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, which become part of the test names.
                           return info.param == fs_compression_zlib      ? std::string("zlib")
                                  : info.param == fs_compression_deflate ? std::string("raw_deflate")
                                                                         : std::string("zstd");
                         });

TEST(fs_proc, stored_zlib_chunk_is_read_in_three_blocks) {
  // Level 0 keeps the bytes as they are; the chunk is padded to 40000 stored bytes.
  const bytes_t payload = make_payload(39000);
  bytes_t stream = deflate_bytes(payload, 15, 0);
  ASSERT_LT(stream.size(), 40000u);
  // The zeros follow the end of the zlib stream, so the decoder must stop there and not take them
  // for more data.
  stream.resize(40000, 0);
  memory_reader_t reader(file_with(stream));
  bytes_t out(payload.size());
  ASSERT_TRUE(read_chunk(fs_compression_zlib, reader, stream.size(), out));
  EXPECT_EQ(out, payload);
  // 40000 stored bytes split into 16384 + 16384 + 7232: the last read stops at the chunk's end,
  // and its size includes the padding.
  const std::vector<memory_reader_t::span_t> expected = {
      {junk_size, 16384}, {junk_size + 16384, 16384}, {junk_size + 32768, 7232}};
  EXPECT_EQ(reader.started, expected);
}

TEST(fs_proc, raw_deflate_is_not_read_as_zlib) {
  const bytes_t payload = make_payload(3000);
  const bytes_t stream = deflate_bytes(payload, -15);
  memory_reader_t reader(file_with(stream));
  bytes_t out(payload.size());
  // The bare data lacks the header that the zlib decoder checks first, so the type must match how
  // the chunk was packed.
  EXPECT_FALSE(read_chunk(fs_compression_zlib, reader, stream.size(), out));
}

TEST(fs_proc, a_read_of_nothing_succeeds_at_once) {
  // With a stored size of 0 the prefetch has nothing to start, which the empty list of reads
  // confirms at the end. A null buffer is fine for 0 bytes, but asking for a single byte must fail
  // rather than wait.
  memory_reader_t reader(file_with({}));
  fs_proc_t* proc = start_chunk(fs_compression_zstd, reader, 0);
  EXPECT_TRUE(fs_proc_read(proc, nullptr, 0));
  uint8_t byte;
  EXPECT_FALSE(fs_proc_read(proc, &byte, 1));
  release_io_proc(proc);
  EXPECT_TRUE(reader.started.empty());
}

TEST(fs_proc_death, unsupported_types_are_fatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const uint8_t type : {0, 3, 5, 255}) {
    // The cast prints the type as a number; a uint8_t would be streamed as a character.
    EXPECT_DEATH(request_io_proc(type), "Request IO proc: unsupported compression type") << int(type);
  }
}

}  // namespace
}  // namespace zarun

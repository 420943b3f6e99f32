/*
 * Sends chunk reads to a read server over real files and compares the bytes that land in the
 * caller's buffer with the source. The fixture writes a stored stream between junk bytes and
 * returns the chunk that describes it; a test may alter that chunk before reading it through the
 * device and waiting in finish_request. Other tests talk to a server directly, with a handle or
 * with a location to open. A target buffer has to live until its request is finished, and a server
 * has to be gone before fs_system_stop.
 */
#include "qvcore/ufs/fs_io_server_generic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvcore/hash/city_hash.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"
#include "support/compressed_streams.h"

namespace zarun {
namespace {

using bytes_t = std::vector<uint8_t>;
// Not zero, so that a read which ignored the chunk's file offset would start in the junk and fail
// the comparison.
constexpr uint64_t junk_size = 7;

// Compressible but not trivially so: text runs between random bytes.
bytes_t make_payload(size_t size) {
  bytes_t out(size);
  // A fixed seed gives the same payload on each run. It must not be zero, because the shifts and
  // xors below would then yield zeros for ever.
  uint32_t s = 0x9E3779B9u;
  const char text[] = "pack my box with five dozen liquor jugs ";
  for (size_t i = 0; i < size; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    // Blocks of 700 bytes alternate: bytes 0 to 699 are text, 700 to 1399 random, and so on. The
    // minus one leaves out the terminator, so the text repeats every 40 characters.
    out[i] = (i / 700) % 2 != 0 ? uint8_t(s) : uint8_t(text[i % (sizeof text - 1)]);
  }
  return out;
}

using test::deflate_bytes;
using test::zstd_bytes;

bytes_t compress(uint8_t type, const bytes_t& data) {
  switch (type) {
    case fs_compression_zlib:
      // The sign follows zlib's window-bits convention: 15 asks for a stream with zlib header and
      // checksum, -15 for raw deflate without either.
      return deflate_bytes(data, 15);
    case fs_compression_deflate:
      return deflate_bytes(data, -15);
    case fs_compression_zstd:
      return zstd_bytes(data);
    // Plain data is stored as it is. GDeflate has no encoder here and would also fall through to
    // this, so its streams come from fixture() instead.
    default:
      return data;
  }
}

bytes_t fixture(const std::string& name) {
  std::ifstream in(std::string(ZARUN_TEST_FIXTURES_DIR) + "/gdeflate/" + name, std::ios::binary);
  // A fatal ASSERT needs a function returning void, so a missing fixture is recorded as a failure
  // and an empty vector goes back to the caller.
  EXPECT_TRUE(in.good()) << name;
  return bytes_t(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system device with the process's read server running.
class read_server_test : public test::file_system_test {
 protected:
  void SetUp() override {
    file_system_test::SetUp();
    fs_read_server_start();
  }
  void TearDown() override {
    // The reverse of SetUp: the server is stopped while the device and folder that its requests
    // refer to still exist.
    fs_read_server_stop();
    file_system_test::TearDown();
  }

  // Stores `stored` behind 7 junk bytes as `name`; the chunk that describes it.
  fs_chunk_t store(const std::string& name, const bytes_t& stored, uint8_t compression, uint64_t unpacked) {
    std::string file(junk_size, '\xEE');
    file.append(stored.begin(), stored.end());
    // With n stored bytes the file is 7 + n + 5 bytes long. A length of n + 5 from the chunk's
    // offset still fits, and n + 6 is the first to pass the end.
    file.append(5, '\xDD');  // and some behind
    test::write_file(on_disk(name), file);
    fs_chunk_t chunk;
    chunk.stored_size = stored.size();
    chunk.unpacked_size = unpacked;
    chunk.file_offset = junk_size;
    chunk.compression = compression;
    return chunk;
  }

  // A chunk read through the system device: the result and the bytes.
  bool read(const std::string& name, const fs_chunk_t& chunk, bytes_t& out) {
    // The server writes straight into this buffer, so it gets its full size before the request is
    // made and is not resized until finish_request returns. The zeros keep bytes of an earlier
    // read from passing for decoded ones.
    out.assign(chunk.unpacked_size, 0);
    fs_io_request_t* request = device->chunk_read(out.data(), fs_chunk_target_memory, name.c_str(), chunk);
    EXPECT_NE(request, nullptr);
    // The EXPECT above lets the function go on, so null has to be caught here before record_of and
    // finish_request use it.
    if (request == nullptr) return false;
    EXPECT_EQ(fs_io_server_t::record_of(request)->device, device);
    return device->finish_request(request);
  }
};

TEST_F(read_server_test, CompressedChunksDecodeExactly) {
  const bytes_t payload = make_payload(100000);
  for (const uint8_t type : {fs_compression_zlib, fs_compression_deflate, fs_compression_zstd}) {
    SCOPED_TRACE(int(type));
    const bytes_t stream = compress(type, payload);
    const fs_chunk_t chunk = store("chunk.bin", stream, type, payload.size());
    bytes_t out;
    ASSERT_TRUE(read("chunk.bin", chunk, out));
    EXPECT_EQ(out, payload);
  }
  // finish_request has to give back whatever the reads took from the backend; a request left
  // behind in one of the three rounds would show up here.
  EXPECT_EQ(sysfs_backend()->requests_in_use(), 0u);
}

TEST_F(read_server_test, BadCompressedChunksFail) {
  const bytes_t payload = make_payload(100000);
  for (const uint8_t type : {fs_compression_zlib, fs_compression_deflate, fs_compression_zstd}) {
    SCOPED_TRACE(int(type));
    bytes_t stream = compress(type, payload);
    bytes_t out;
    // More than the stream holds, and a stream cut short.
    EXPECT_FALSE(read("more.bin", store("more.bin", stream, type, payload.size() + 1), out));
    // The file still holds the whole stream and just the described size is 50 bytes less, so the
    // file read can succeed and it is the decoder that runs out of input.
    fs_chunk_t cut = store("cut.bin", stream, type, payload.size());
    cut.stored_size -= 50;
    EXPECT_FALSE(read("cut.bin", cut, out));
    // Flipped bytes where the first block begins. (Damage inside stored
    // data goes unnoticed: a read stops at the unpacked size, before the
    // stream's checksum.)
    for (size_t i = 2; i < 18; ++i) stream[i] ^= 0x5A;
    EXPECT_FALSE(read("bad.bin", store("bad.bin", stream, type, payload.size()), out));
  }
}

TEST_F(read_server_test, GDeflateChunksDecodeExactly) {
  // one_byte is the smallest case, while the two larger ones make the decoder deal with mixed and
  // with random data. The .bin file beside each stream holds the expected bytes.
  for (const char* vector : {"mixed_200k", "random_100k", "one_byte"}) {
    SCOPED_TRACE(vector);
    const bytes_t original = fixture(std::string(vector) + ".bin");
    const bytes_t stream = fixture(std::string(vector) + ".gdf");
    bytes_t out;
    ASSERT_TRUE(read("tiles.gdf", store("tiles.gdf", stream, fs_compression_gdeflate, original.size()), out));
    EXPECT_EQ(out, original);
  }
}

TEST_F(read_server_test, GDeflateChunksThatCannotBeReadOrDecodedFail) {
  const bytes_t original = fixture("mixed_200k.bin");
  bytes_t stream = fixture("mixed_200k.gdf");
  bytes_t out;
  // The stored size runs past the end of the file: the read fails and
  // nothing is decoded from bytes that never arrived.
  fs_chunk_t past_end = store("tiles.gdf", stream, fs_compression_gdeflate, original.size());
  // Only five junk bytes follow the stream, so a chunk longer by 100 reaches 95 bytes past the end
  // of the file.
  past_end.stored_size += 100;
  EXPECT_FALSE(read("tiles.gdf", past_end, out));
  // The last tile's size reaches past the stream.
  stream[8 + 1] ^= 0x40;
  // store() writes the altered stream with a size that fits the file, so here the bytes do arrive
  // and the decoding has to fail.
  EXPECT_FALSE(read("tiles.gdf", store("tiles.gdf", stream, fs_compression_gdeflate, original.size()), out));
}

TEST_F(read_server_test, PlainChunksAreReadAtTheirOffset) {
  const bytes_t payload = make_payload(300000);
  bytes_t out;
  ASSERT_TRUE(read("plain.bin", store("plain.bin", payload, fs_compression_none, payload.size()), out));
  EXPECT_EQ(out, payload);
  // Beyond the end of the file the read comes up short.
  fs_chunk_t too_long = store("plain.bin", payload, fs_compression_none, payload.size() + 6);
  // The file ends at 7 + 300000 + 5 = 300012, while 300006 bytes from offset 7 would end at
  // 300013, one byte too far.
  EXPECT_FALSE(read("plain.bin", too_long, out));
}

TEST_F(read_server_test, ManyChunksAtOnceFromSeveralQueues) {
  const bytes_t payload = make_payload(50000);
  const bytes_t stream = compress(fs_compression_zstd, payload);
  const fs_chunk_t plain = store("a.bin", payload, fs_compression_none, payload.size());
  const fs_chunk_t packed = store("b.dds", stream, fs_compression_zstd, payload.size());
  // All 24 buffers are made at full size up front, since the requests keep pointers into them
  // while later ones are still being submitted.
  std::vector<bytes_t> outs(24, bytes_t(payload.size()));
  std::vector<fs_io_request_t*> requests;
  for (size_t i = 0; i < outs.size(); ++i) {
    // Both chunks are larger than 4096 bytes, so the file ending picks the queue: .dds goes to the
    // low queue and .bin to the normal one.
    const bool zstd = i % 2 != 0;
    requests.push_back(device->chunk_read(outs[i].data(), fs_chunk_target_memory, zstd ? "b.dds" : "a.bin",
                                          zstd ? packed : plain));
    ASSERT_NE(requests.back(), nullptr);
  }
  for (size_t i = 0; i < outs.size(); ++i) {
    // Waiting follows the order of submission, though the two queues may complete in another; a
    // request that is already done has to keep its result until it is asked for.
    EXPECT_TRUE(device->finish_request(requests[i])) << i;
    EXPECT_EQ(outs[i], payload) << i;
  }
}

TEST_F(read_server_test, ChunkReadOfAMissingFileGivesNoRequest) {
  bytes_t out(10);
  fs_chunk_t chunk;
  chunk.stored_size = chunk.unpacked_size = 10;
  // The device reports a path it cannot open by returning null, so there is nothing to finish
  // afterwards. The server behaves differently when it opens the path itself, as
  // AnUnopenablePathFailsTheRequest shows.
  EXPECT_EQ(device->chunk_read(out.data(), fs_chunk_target_memory, "missing.bin", chunk), nullptr);
  EXPECT_EQ(device->chunk_read(out.data(), fs_chunk_target_memory, "../outside.bin", chunk), nullptr);
}

TEST_F(read_server_test, AChunkAboveTheLimitFailsAtOnce) {
  // The file has to exist, or the device would return null before the size is looked at.
  test::write_file(on_disk("huge.bin"), "x");
  test::message_capture_t capture;
  fs_chunk_t chunk;
  // One byte above the limit, 268435457. The limit applies to the stored size, as the unpacked
  // size of 1 is far below it.
  chunk.stored_size = fs_io_server_generic_t::default_load_limit + 1;
  chunk.unpacked_size = 1;
  uint8_t byte = 0;
  fs_io_request_t* request = device->chunk_read(&byte, fs_chunk_target_memory, "huge.bin", chunk);
  ASSERT_NE(request, nullptr);
  // Checked before any wait: the refusal happens inside chunk_read and does not depend on the
  // scheduler.
  EXPECT_TRUE(device->is_request_done(request));
  EXPECT_FALSE(device->finish_request(request));
  const std::string expected = "Failed to read " + on_disk("huge.bin") +
                               " since it exceeds internal loadbuffer size limit of 268435456 bytes";
  EXPECT_EQ(capture.messages, (std::vector<test::captured_message_t>{{msg_level_error, expected}}));
}

TEST_F(read_server_test, AnUnopenablePathFailsTheRequest) {
  fs_io_location_t location;
  location.path.assign_cstr(on_disk("nothing.bin").c_str());
  fs_chunk_t chunk;
  chunk.stored_size = chunk.unpacked_size = 4;
  uint8_t bytes[4];
  // A handle of -1 tells the server to open location.path itself. That happens after the request
  // exists, so the failure is seen in wait_request and not as a null pointer.
  fs_io_request_t* request = fs_read_server()->chunk_read(bytes, fs_chunk_target_memory, -1, location, chunk);
  ASSERT_NE(request, nullptr);
  EXPECT_FALSE(fs_read_server()->wait_request(request));
}

TEST_F(read_server_test, TheCallersHandleIsUsedAndLeftOpen) {
  const bytes_t payload = make_payload(1000);
  const fs_chunk_t chunk = store("given.bin", payload, fs_compression_none, payload.size());
  const int64_t handle = sysfs_backend()->open(on_disk("given.bin").c_str(), fs_open_mode_t::read_only);
  ASSERT_NE(handle, -1);
  fs_io_location_t location;
  // This path cannot be opened, so a successful read proves that the bytes came through the
  // handle.
  location.path.assign_cstr("not used for opening");
  bytes_t out(payload.size());
  // The second round would fail if the server had closed the handle after the first. Closing
  // remains the caller's task.
  for (int round = 0; round < 2; ++round) {
    fs_io_request_t* request = fs_read_server()->chunk_read(out.data(), fs_chunk_target_memory, handle, location, chunk);
    EXPECT_TRUE(fs_read_server()->wait_request(request));
    EXPECT_EQ(out, payload);
  }
  sysfs_backend()->close(handle);
}

TEST(ReadServer, StopFinishesQueuedRequestsAsFailed) {
  fs_system_start();
  test::temp_folder_t folder;
  test::write_file(folder / "f.bin", "0123456789");
  {
    // Never started: nothing takes the requests from the queues.
    fs_io_server_generic_t server(sysfs_backend());
    // start() would set this limit, but it is not called here. Without a limit the chunk would be
    // refused at once and not wait in a queue for stop().
    server.set_load_limit(fs_io_server_generic_t::default_load_limit);
    fs_io_location_t location;
    location.path.assign_cstr((folder / "f.bin").c_str());
    fs_chunk_t chunk;
    chunk.stored_size = chunk.unpacked_size = 10;
    uint8_t out[10];
    fs_io_request_t* request = server.chunk_read(out, fs_chunk_target_memory, -1, location, chunk);
    EXPECT_FALSE(server.is_request_done(request));
    server.stop();
    EXPECT_TRUE(server.is_request_done(request));
    // Waiting is possible without a scheduler thread because stop() has already marked the request
    // as done.
    EXPECT_FALSE(server.wait_request(request));
  }
  fs_system_stop();
}

// Submits a chunk read with a target of kind 2 to a server of its own.
void submit_record_target() {
  fs_system_start();
  test::temp_folder_t folder;
  test::write_file(folder / "f.bin", "0123456789");
  fs_io_server_generic_t server(sysfs_backend());
  server.set_load_limit(100);
  fs_io_location_t location;
  location.path.assign_cstr((folder / "f.bin").c_str());
  fs_chunk_t chunk;
  chunk.stored_size = chunk.unpacked_size = 10;
  uint8_t out[10];
  fs_chunk_target_record_t record{out, 0};
  // chunk_read accepts this kind of target and queues it; the refusal comes when the batch is
  // submitted.
  server.chunk_read(&record, fs_chunk_target_kind_2, -1, location, chunk);
  // Runs the scheduler on this thread, since the server is not started, and so reaches
  // batch_submit, which ends the process.
  server.io_scheduler_step();
}

TEST(ReadServerDeathTest, OnlyMemoryTargetsCanBeServed) {
  // This style runs the test binary again for the child process, which avoids forking while other
  // threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(submit_record_target(),
               "qvcore/ufs/fs_io_server_generic\\([0-9]+\\): .*batch_submit.*: \\[genio\\] Only memory targets "
               "are supported!");
}

TEST(ReadServer, OpenTakesOnlyTheReadMode) {
  fs_system_start();
  {
    test::message_capture_t capture;
    fs_io_server_generic_t server(sysfs_backend());
    EXPECT_EQ(server.open("/nonexistent/file", 1), -1);
    EXPECT_EQ(capture.messages,
              (std::vector<test::captured_message_t>{{msg_level_error, "[genio] Incompatible open mode"}}));
    // Mode 0 passes the mode check, so this -1 comes from the missing file. The messages were
    // compared before this call, so anything it reports does not matter.
    EXPECT_EQ(server.open("/nonexistent/file", 0), -1);
    EXPECT_TRUE(server.start());
    // Set by start(): 0x10000000 is the 268435456 bytes named in the refusal message.
    EXPECT_EQ(server.load_limit, 0x10000000u);
  }
  fs_system_stop();
}

}  // namespace
}  // namespace zarun

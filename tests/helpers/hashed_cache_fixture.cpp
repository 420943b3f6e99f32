// Stores into and applies from one build-cache key, as many converter
// processes sharing a cache folder do, for the cache's concurrency test.
//
//   hashed_cache_fixture store CACHE WORK WRITER COUNT
//     COUNT times: writes content (WRITER, i) as WORK/out.bin and stores it
//     as the entry of the one key. Exit code: the number of failed stores.
//   hashed_cache_fixture apply CACHE WORK STOP
//     Until the file STOP exists, and once more after it appeared: looks the
//     key up and, on a hit, applies the entry onto WORK/out.bin and checks
//     that it is one complete content. Prints "hits H bad B" and exits with
//     B (at most 255).
//
// Content (writer, i) is a u32 writer, a u32 i, then bytes computed from
// both; its size, 9 to 17 KiB, depends on both too, so a mix of two contents
// shows in its size or in its bytes.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/hashed_cache.h"
#include "qvcore/ufs/fs_system.h"
#include "qvcore/ufs/sysfs_device.h"

namespace {

using namespace zarun;

std::string content(uint32_t writer, uint32_t index) {
  const uint32_t size = 9216 + (writer * 7919 + index * 104729) % 8192;
  std::string bytes(size, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(bytes.data());
  store_le32(p, writer);
  store_le32(p + 4, index);
  for (uint32_t k = 8; k < size; ++k) p[k] = static_cast<uint8_t>(writer * 31 + index * 17 + k * 13 + k / 251);
  return bytes;
}

bool is_complete_content(const std::string& bytes) {
  if (bytes.size() < 8) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  return bytes == content(load_le32(p), load_le32(p + 4));
}

void start_key(hashed_cache_t& cache) {
  cache.start_item();
  hashed_cache_append_sized(*cache.calculator, "one key", 7);
}

bool write_output(fs_device_t& work, const std::string& bytes) {
  auto_ptr_t<file_t> out = work.open("/out.bin", fs_open_mode_t::create_truncate);
  return out != nullptr && out->write(bytes.data(), bytes.size());
}

bool read_output(fs_device_t& work, std::string& bytes) {
  auto_ptr_t<file_t> in = work.open("/out.bin", fs_open_mode_t::read_only);
  if (in == nullptr) return false;
  bytes.assign(in->get_size(), '\0');
  return in->read(bytes.data(), bytes.size());
}

int store(hashed_cache_t& cache, fs_device_t& work, uint32_t writer, uint32_t count) {
  int failed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    start_key(cache);
    cache.lookup_item();
    // This writer converts whatever the lookup found.
    cache.open_entry.reset();
    if (!write_output(work, content(writer, i)) || !cache.store_item(work, "/out.bin")) ++failed;
  }
  return failed;
}

int apply(hashed_cache_t& cache, fs_device_t& work, const char* stop_file) {
  uint32_t hits = 0;
  uint32_t bad = 0;
  for (bool last = false; !last;) {
    struct stat ignored;
    last = ::stat(stop_file, &ignored) == 0;
    start_key(cache);
    if (!cache.lookup_item()) continue;
    ++hits;
    std::string bytes;
    if (!cache.apply_item(work, "/out.bin") || !read_output(work, bytes) || !is_complete_content(bytes)) ++bad;
  }
  std::printf("hits %u bad %u\n", hits, bad);
  return bad > 255 ? 255 : static_cast<int>(bad);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: hashed_cache_fixture store CACHE WORK WRITER COUNT | apply CACHE WORK STOP\n");
    return 2;
  }
  msg_dispatcher_create();
  console_message_handler_install();
  fs_system_start();
  int code = 2;
  {
    hashed_cache_t cache;
    cache.cache_device.reset(new sysfs_device_t(argv[2]));
    sysfs_device_t work(argv[3]);
    if (std::strcmp(argv[1], "store") == 0 && argc == 6) {
      code = store(cache, work, static_cast<uint32_t>(std::atoi(argv[4])), static_cast<uint32_t>(std::atoi(argv[5])));
    } else if (std::strcmp(argv[1], "apply") == 0 && argc == 5) {
      code = apply(cache, work, argv[4]);
    }
  }
  fs_system_stop();
  std::fflush(stdout);
  console_message_handler_remove();
  msg_dispatcher_destroy();
  return code;
}

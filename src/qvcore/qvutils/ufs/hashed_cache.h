#pragma once
// hashed_cache_t: a folder of converted files shared by many processes and
// machines, each file stored under the SHA-256 digest of everything that
// determines it, so that a conversion seen before anywhere is copied instead
// of done again.
//
// An item's key is the digest of the 32-byte seed (what the whole run shares:
// the program version and its options) followed by the item's values, each
// fed as a sized value (hashed_cache_append_sized). Its entry lies at
// "D0D1/D2/<all 64 digits>" inside the cache folder, the digits upper-case
// hexadecimal: up to 256 first-level folders of up to 16 folders each.
//
// One item at a time:
//   start_item   restart the key with the seed (closes an entry still open)
//   ...          feed the item's values into `calculator`
//   lookup_item  a hit leaves the entry open
//   hit:  apply_item copies the entry onto the output
//   miss: convert, write the output, then store_item
// Without a cache device every use of the cache is skipped by the callers.
//
// Entries are never written in place. A store writes the output to a
// temporary file beside the entry, named after the entry with "." and the
// process's temporary suffix, and renames it over the entry, so that a
// reader opens either a complete old entry or a complete new one.

#include <cstdint>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/crypto/digest_calculator.h"
#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_device.h"
#include "qvcore/ufs/fs_file.h"

namespace zarun {

class hashed_cache_t {
 public:
  // Makes the SHA-256 calculator (fatal when it cannot be made), zeroes the
  // seed and forms the temporary suffix from the running process's id.
  hashed_cache_t();
  // Closes the open entry and deletes the calculator and the cache device.
  ~hashed_cache_t();
  hashed_cache_t(const hashed_cache_t&) = delete;
  hashed_cache_t& operator=(const hashed_cache_t&) = delete;

  // Empties the entry path, restarts the calculator, feeds the seed (plain
  // bytes, no size) and closes an open entry.
  void start_item();
  // Finalizes the key into the entry path and opens the entry read-only on
  // the cache device. True (a hit, the entry left open) when it opens; false
  // without a cache device or when it does not.
  bool lookup_item();
  // Copies the open entry onto `output_path` of `output_device` (opened
  // create_truncate) and reports the level-0 message
  //   "<output>: applied from cache file \"<entry path>\"."
  // False with an error, the output left as far as it was written:
  //   "<output>: failed to open target system location."
  //   "<output>: copy operation failed."   (also without an open entry)
  bool apply_item(fs_device_t& output_device, const char* output_path);
  // Stores the output `output_path` of `output_device` as the entry of the
  // current key: the bytes of `built` when given (the output as this process
  // made it, read from its start), else the file at `output_path`. A process
  // that made the output passes what it made: another process writing the
  // same output (two texture objects of one image, two drivers over one
  // project) may have replaced the file since, and the entry would then hold
  // a texture that its key does not describe, for every later run that shares
  // the cache. An open entry is first closed with the warning
  //   "<output>: Is already in cache and will be overridden."
  // On success the level-0 message
  //   "<output>: saved to cache file \"<entry path>\"."
  // False with an error, any entry there before left as it was:
  //   "<entry path>: failed to get target system location."  (no cache device,
  //                                                           or a path too long)
  //   "<output>: failed to get source system location."
  //   "<output>: copy operation failed."       (to the temporary file)
  //   "<entry system path>: rename operation failed."  (the temporary file is
  //                                                     removed)
  bool store_item(fs_device_t& output_device, const char* output_path, file_t* built = nullptr);

  uint8_t seed[digest_sha256_size] = {};
  // The folder device over the cache folder, or null (the cache is then off).
  auto_ptr_t<fs_device_t> cache_device;
  auto_ptr_t<digest_calculator_t> calculator;
  // Eight upper-case hex digits of the process id (hashed_cache_suffix).
  string_dyn_t temporary_suffix;
  // The current entry's path inside the cache folder; empty before lookup.
  string_dyn_t entry_path;
  // The current entry while the item is a hit.
  auto_ptr_t<file_t> open_entry;
};

// Feeds one sized value: its size as a u64, little-endian, then its bytes.
void hashed_cache_append_sized(digest_calculator_t& calculator, const void* data, uint64_t size);

// The entry path "%c%c/%c/%s" of a digest's hex text (at least 3 digits).
bool hashed_cache_entry_path(mstring_t& out, const char* hex);

// The temporary suffix of a process id: its four bytes lowest first, each as
// two upper-case hex digits, high nibble first (4660, hex 1234, gives
// "34120000").
bool hashed_cache_suffix(mstring_t& out, uint32_t process_id);

}  // namespace zarun

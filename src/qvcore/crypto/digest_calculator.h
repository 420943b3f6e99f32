#pragma once
// Message digests: an interface over a hash, and its one implementation, the
// SHA-256 of Crypto++, which keys the texture converter's build cache.
//
// A calculator takes a message in any number of append_bytes calls and gives
// its digest with finalize, which also readies it for the next message.
// Failures of the hash library cannot be answered by a caller: they end the
// process through a fatal assertion.

#include <cstdint>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/strings/mstring.h"

namespace zarun {

inline constexpr uint32_t digest_sha256_size = 32;

class digest_calculator_t {
 public:
  digest_calculator_t() = default;
  digest_calculator_t(const digest_calculator_t&) = delete;
  digest_calculator_t& operator=(const digest_calculator_t&) = delete;
  virtual ~digest_calculator_t() = default;

  // Bytes of a digest.
  virtual uint32_t digest_size() const = 0;
  // Adds `size` bytes to the message.
  virtual void append_bytes(const void* data, uint64_t size) = 0;
  // Drops the message so far.
  virtual void restart() = 0;
  // Writes the digest of the message (digest_size bytes) and starts a new,
  // empty message.
  virtual void finalize(uint8_t* digest) = 0;
  // Keys a keyed hash.
  virtual void set_key(const void* key, uint64_t size) = 0;
};

// A new SHA-256 calculator; null when the hash cannot be made.
auto_ptr_t<digest_calculator_t> create_sha256_calculator();

// Finalizes the calculator and writes its digest into `out` as upper-case
// hexadecimal text, two digits per byte, high nibble first. False when `out`
// cannot hold it (the digest is taken all the same).
bool digest_to_hex(mstring_t& out, digest_calculator_t& calculator);

}  // namespace zarun

// This file is compiled with exceptions (src/CMakeLists.txt): Crypto++
// reports its failures by throwing, and each one is caught right at the call
// and turned into the engine's fatal assertion, so that nothing is thrown
// past this file.

#include "qvcore/crypto/digest_calculator.h"

#include <cryptopp/sha.h>

#include <new>

#include "qvcore/fatal/fatal.h"

namespace zarun {

namespace {

constexpr const char* source_name = "qvcore/crypto/digest_calculator";

// A calculator over a hash of Crypto++ that takes no key. The hash keeps its
// state in Crypto++'s secure blocks, which wipe it when the hash is
// destroyed.
template <typename H>
class digest_calculator_no_key_impl_t final : public digest_calculator_t {
 public:
  uint32_t digest_size() const override { return H::DIGESTSIZE; }

  void append_bytes(const void* data, uint64_t size) override {
    try {
      // Crypto++ takes a size_t at a time; on a 64-bit build that is all of it.
      hash_.Update(static_cast<const CryptoPP::byte*>(data), static_cast<size_t>(size));
    } catch (...) {
      ZARUN_FATAL(source_name, "Hahs update failed");
    }
  }

  void restart() override {
    try {
      hash_.Restart();
    } catch (...) {
      ZARUN_FATAL(source_name, "Hash restart failed");
    }
  }

  void finalize(uint8_t* digest) override {
    try {
      hash_.Final(digest);
    } catch (...) {
      ZARUN_FATAL(source_name, "Hash finalization failed");
    }
  }

  void set_key(const void*, uint64_t) override {
    ZARUN_FATAL(source_name, "set_key is not supported by this digest calculator.");
  }

 private:
  H hash_;
};

}  // namespace

auto_ptr_t<digest_calculator_t> create_sha256_calculator() {
  try {
    return auto_ptr_t<digest_calculator_t>(new digest_calculator_no_key_impl_t<CryptoPP::SHA256>);
  } catch (...) {
    return nullptr;
  }
}

bool digest_to_hex(mstring_t& out, digest_calculator_t& calculator) {
  uint8_t digest[64];
  const uint32_t size = calculator.digest_size();
  ZARUN_CHECK(size <= sizeof(digest), source_name, "digest of %u bytes exceeds %zu", size, sizeof(digest));
  calculator.finalize(digest);
  return out.assign_hex(digest, size);
}

}  // namespace zarun

// libFuzzer target for the compiled animation builder over what the
// intermediate reader accepts.
//
// Input layout: an animation text, the separator line "%%", a skeleton text
// (without a separator the whole input is the animation and the skeleton is
// empty). Both are parsed into one owner list as the converter does, then
// built into a memory file. Every message is formatted and dropped
// (ZARUN_FUZZ_VERBOSE=1 prints them). After a build that succeeded, the file
// must be exactly as long as its header's sections say.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qvcore/bytes/little_endian.h"
#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/wyn/wnm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"
#include "qvcore/formats/wyn/wyn_parse.h"
#include "qvcore/formats/wyn/wyn_tokens.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "fuzz_message_sink.h"
#include "zan_builder.h"

namespace {

using namespace zarun;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr char separator[] = "\n%%\n";

// Parses `size` bytes at `data` as the format of `start`; the root of that
// format, or null.
template <typename T>
T* parse(const uint8_t* data, size_t size, const char* name, int32_t start, wyn_owner_list_t& owners,
         T* wyn_current_roots_t::*slot) {
  auto_ptr_t<mem_file_t> file;
  if (!mem_file_create_over(file, data, size, name)) return nullptr;
  file->device_type = fs_device_type_unified;
  const bool parsed = wyn_parse_file(file.get(), owners, start);
  T* root = wyn_current_roots().*slot;
  if (root != nullptr) (void)root->file_name.assign_cstr(name);
  return parsed ? root : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::message_sink_t* sink = fuzz::install_message_sink();
  (void)sink;
  const void* found = memmem(data, size, separator, sizeof separator - 1);
  const size_t animation_size = found != nullptr ? size_t(static_cast<const uint8_t*>(found) - data) : size;
  const size_t skeleton_start = found != nullptr ? animation_size + sizeof separator - 1 : size;

  wyn_owner_list_t owners;
  wnm_t* animation = parse(data, animation_size, "/anim/f.wnm", wyn_token_start_animation, owners,
                           &wyn_current_roots_t::wnm);
  if (animation == nullptr) return 0;
  wsk_t* skeleton = parse(data + skeleton_start, size - skeleton_start, "/skel/f.wsk", wyn_token_start_skeleton,
                          owners, &wyn_current_roots_t::wsk);
  if (skeleton == nullptr) return 0;
  skeleton->skeleton_hash = 0xd52dd3ce11dbf82dull;

  auto_ptr_t<mem_file_t> output;
  check(mem_file_create(output));
  if (build_compiled_animation(*animation, *skeleton, output.get())) {
    uint8_t header[zan_header_size];
    output->position = 0;
    check(output->read(header, sizeof header));
    const uint64_t frames = load_le16(header + 4);
    const uint16_t flags = load_le16(header + 6);
    const uint64_t end = load_le32(header + 76) + ((flags & zan_flag_movement) != 0 ? 12 * frames : 0) +
                         ((flags & zan_flag_rotation) != 0 ? 16 * frames : 0);
    check(load_le32(header) == zan_version && output->file_size == end);
    check(load_le32(header + 72) + uint64_t{zan_bone_key_size} * frames * load_le32(header + 8) ==
          load_le32(header + 76));
  }
  return 0;
}

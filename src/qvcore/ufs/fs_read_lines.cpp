#include "qvcore/ufs/fs_read_lines.h"

#include <cstdlib>

#include "qvcore/collections/string_array.h"

namespace zarun {

bool fs_read_lines(array_t<string_dyn_t>& lines, file_t* file) {
  lines.clear();
  const uint64_t size = file->get_size();
  if (size == ~uint64_t{0}) return false;
  // One byte more for the zero that ends the last line.
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (text == nullptr) return false;
  // A whole file from its start is one transfer straight into the text, with
  // no read-back window (and its second size query); should that transfer
  // fail, the buffered read below tries again and reports as it always has.
  bool read = false;
  if (file->position == 0 && size != 0 && file->read_block(text, size, 0)) {
    file->position = size;
    read = true;
  }
  if (!read && !file->read(text, size)) {
    std::free(text);
    return false;
  }
  const bool split = fs_split_lines(lines, text, size);
  std::free(text);
  return split;
}

bool fs_split_lines(array_t<string_dyn_t>& lines, char* text, uint64_t size) {
  lines.clear();
  text[size] = '\0';
  uint64_t line_start = 0;
  for (uint64_t i = 0; i < size; ++i) {
    if (text[i] == '\r') {
      text[i] = '\0';
    } else if (text[i] == '\n') {
      text[i] = '\0';
      if (string_array_append(lines, text + line_start) == nullptr) {
        lines.clear();
        return false;
      }
      line_start = i + 1;
    }
  }
  // The last line's carriage returns are zeros by now.
  if (text[line_start] != '\0' && string_array_append(lines, text + line_start) == nullptr) {
    lines.clear();
    return false;
  }
  return true;
}

}  // namespace zarun

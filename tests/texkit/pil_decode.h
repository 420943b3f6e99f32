#pragma once
// Decodes one level of blocks with Pillow (/usr/bin/python3 and python3-pil,
// independent of our decoders): the blocks go into a DX10 DDS file in a
// temporary folder, pil_decode.py writes the texels as RGBA bytes. Empty when
// Pillow could not run.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "texkit/dds_header.h"

namespace zarun::test {

inline std::vector<uint8_t> pil_decode_level(uint32_t dxgi, uint32_t width, uint32_t height,
                                             const std::vector<uint8_t>& blocks) {
  char folder[] = "/tmp/texkit_pil_XXXXXX";
  if (::mkdtemp(folder) == nullptr) return {};
  std::vector<uint8_t> file(texkit_dds_dx10_header_bytes);
  texkit_dds_write_header(dxgi, width, height, 1, file.data());
  file.insert(file.end(), blocks.begin(), blocks.end());
  const std::string name = std::string(folder) + "/level";
  std::ofstream(name + ".dds", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const std::string command =
      "/usr/bin/python3 " ZARUN_TEXKIT_TEST_DIR "/pil_decode.py " + name + ".dds " + name + ".rgba";
  std::vector<uint8_t> texels;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(name + ".rgba", std::ios::binary);
    texels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove((name + ".dds").c_str());
  std::remove((name + ".rgba").c_str());
  ::rmdir(folder);
  return texels;
}

}  // namespace zarun::test

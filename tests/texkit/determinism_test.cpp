#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_images.h"
#include "texkit/texkit.h"

extern char** environ;

namespace zarun {
namespace {

const texkit_format_t encoded_formats[] = {texkit_format_t::bc1,       texkit_format_t::bc3,
                                           texkit_format_t::bc4,       texkit_format_t::bc5,
                                           texkit_format_t::bc6h_uf16, texkit_format_t::bc7,
                                           texkit_format_t::b8g8r8a8,  texkit_format_t::b8g8r8x8,
                                           texkit_format_t::r8,        texkit_format_t::r9g9b9e5};

// Every encoded format of the mosaic's chain, back to back. HDR values
// (and an infinity) are mixed in so the shared-exponent packer and BC6H see
// them.
std::vector<uint8_t> encode_everything(uint32_t thread_count) {
  test::float_image_t image = test::make_mosaic(136, 72);
  image.texels[5] = 70000.0f;
  image.texels[9] = 1.0f / 0.0f;
  image.texels[13] = 3.5f;
  const std::vector<test::float_image_t> chain = test::make_chain(image);
  std::vector<uint8_t> all;
  for (texkit_format_t format : encoded_formats) {
    texkit_settings_t settings;
    settings.format = format;
    settings.thread_count = thread_count;
    const std::vector<uint8_t> out = test::encode_chain(chain, settings);
    EXPECT_FALSE(out.empty()) << uint32_t(format);
    all.insert(all.end(), out.begin(), out.end());
  }
  return all;
}

TEST(TexkitDeterminism, SameBytesForEveryThreadCount) {
  const std::vector<uint8_t> one = encode_everything(1);
  for (uint32_t threads : {2u, 8u, 0u}) EXPECT_TRUE(encode_everything(threads) == one) << threads << " threads";
}

// Run as a child by the test below: writes the bytes to the file that
// TEXKIT_DETERMINISM_OUT names (and does nothing in a normal run).
TEST(TexkitDeterminism, ChildWritesBytes) {
  const char* path = std::getenv("TEXKIT_DETERMINISM_OUT");
  if (!path) GTEST_SKIP() << "only run as the child of GlibcVariantsGiveSameBytes";
  const std::vector<uint8_t> bytes = encode_everything(8);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good());
}

// The same bytes when glibc's FMA and AVX2 variants of its maths functions
// are switched off: nothing in the encoders may depend on which variant the
// C library picks for this processor.
TEST(TexkitDeterminism, GlibcVariantsGiveSameBytes) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  char folder[] = "/tmp/texkit_determinism_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string out_path = std::string(folder) + "/bytes";
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("GLIBC_TUNABLES=", 0) != 0 && entry.rfind("GTEST_", 0) != 0) environment.push_back(entry);
  }
  environment.push_back("GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA");
  environment.push_back("TEXKIT_DETERMINISM_OUT=" + out_path);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=TexkitDeterminism.ChildWritesBytes";
  char* argv[] = {self, filter.data(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(out_path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::remove(out_path.c_str());
  ::rmdir(folder);
  EXPECT_TRUE(bytes == encode_everything(1));
}

}  // namespace
}  // namespace zarun

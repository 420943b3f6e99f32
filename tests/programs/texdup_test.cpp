/*
 * Runs the texdup program on small source trees and checks its exit code, its printed text and the
 * files it leaves behind. A test builds images in memory, writes them with a .tobj text through
 * the fixture, starts texdup as a separate process, then reads the converted files and dependency
 * files back from the install. Printed text is mostly compared whole, line ends included, so a
 * change of wording or of message order in texdup shows up here. Rows of a table test share one
 * fixture and so one tree: tables that write files clear or overwrite what the row before left.
 * The last tests measure the memory a run takes and how it fails when memory runs out.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "program_install.h"
#include "qvcore/crypto/digest_calculator.h"
#include "qvcore/strings/mstring.h"
#include "support/image_files.h"
#include "texkit/texkit.h"

// POSIX leaves this declaration to the program. peak_rss_kib passes it on, so that a spawned child
// gets the environment of the test process.
extern char** environ;

namespace zarun::test {
namespace {

// The carriage return and line feed belong to the expected text, because the tests compare the
// whole error output rather than search in it.
std::string warning_line(const std::string& text) { return "*** WARNING *** : " + text + "\r\n"; }

// Hashes the bytes in one append and formats the digest as hex text. The one caller compares with
// a literal in capital digits, so the letter case that assign_hex writes matters.
std::string sha256_hex(const std::string& bytes) {
  auto_ptr_t<digest_calculator_t> calculator = create_sha256_calculator();
  calculator->append_bytes(bytes.data(), bytes.size());
  // finalize gets a bare pointer and no size, so the array must have the full length of a SHA-256
  // digest.
  uint8_t digest[digest_sha256_size];
  calculator->finalize(digest);
  string_dyn_t hex;
  hex.assign_hex(digest, sizeof digest);
  return hex.c_str();
}

// The 109-byte flat Radiance file of 4x4 pixels (1, 0.5, 0.25).
std::string flat_radiance_4x4() {
  std::string pixels;
  // A Radiance pixel is three mantissas and a shared exponent: 0x80 is 128, and 128 * 2^(0x81 -
  // 136) = 1, so 0x40 gives 0.5 and 0x20 gives 0.25. The 16 pixels take 64 of the 109 bytes; the
  // other 45 are the text header.
  for (int i = 0; i < 16; ++i) pixels += std::string("\x80\x40\x20\x81", 4);
  return radiance_file(4, 4, pixels);
}

// The 82-byte Targa of a 4x4 image of opaque red texels.
std::string red_targa_4x4() { return solid_targa(4, 4, std::string("\x00\x00\xFF\xFF", 4)).bytes(); }

// An 8x8 white Targa whose alpha is FF where x + y is even, else 00.
std::string checkerboard_targa() {
  targa_t t = solid_targa(8, 8, std::string("\xFF\xFF\xFF\xFF", 4));
  for (int y = 0; y < 8; ++y) {
    // Texels are stored as four bytes with alpha last. Texel (1, 0) has its alpha at (0 * 8 + 1) *
    // 4 + 3 = 7, and since 1 + 0 is odd it becomes 00.
    for (int x = 0; x < 8; ++x) t.pixels[(y * 8 + x) * 4 + 3] = (x + y) % 2 == 0 ? '\xFF' : '\x00';
  }
  return t.bytes();
}

// Fixture that holds one install with texdup in it. Its members are public because the message
// functions in the failure table call location() on a plain texdup_test reference, which protected
// access would not allow even from a derived test.
class texdup_test : public ::testing::Test {
 public:
  texdup_test() { install.add_program("texdup"); }

  // Paths start with a slash and are taken from the project folder, the same form in which texdup
  // gets them as arguments. The method is const because it changes files, not the fixture.
  void source(const std::string& path, const std::string& bytes) const { write_file(install.source(path), bytes); }
  // Reads the converted file that belongs to a source path. It does not clear anything, so a file
  // left by an earlier run in the same test is returned just the same.
  std::string cached(const std::string& path) const { return read_file(install.cache(path)); }
  // Tells whether a dependency file exists for an output, be it an object or an image. The failure
  // tests use this to tell a finished output from one that was merely written.
  bool has_dep(const std::string& path) const { return exists(install.dep(path)); }
  // The location text of a source file in the Targa reader's messages.
  std::string location(const std::string& path) const { return "<" + install.root() + "/proj | >" + path; }

  // texdup with `arguments`, then "-root proj", in the bin folder, with
  // `environment` added.
  program_run_t texdup(std::vector<std::string> arguments, const std::vector<std::string>& environment = {}) const {
    // The list was taken by value, so adding to it leaves the caller's copy as it was. Coming
    // last, "-root" also ends the value list of a preceding "-platform".
    arguments.push_back("-root");
    arguments.push_back("proj");
    return install.run_in_bin("texdup", arguments, environment);
  }

  program_install_t install;
};

// ---- command line ----

TEST_F(texdup_test, command_line_answers_before_anything_is_converted) {
  // The project folder has to exist, otherwise the rows with "-root proj" could not be told apart
  // from the row whose root folder is missing.
  std::filesystem::create_directories(install.source(""));
  // The usage text brings its own line ends and is then wrapped by error_line like any other
  // message, so the line end at its close is part of the message.
  const std::string usage = "texdup: Not enough parameters.\r\nUsage: texdup <resource_file_name>\r\n";
  // A refused platform prints two lines, first the particular reason and then this general one. A
  // refused root does the same with root_failure, except that a missing folder prints the general
  // line alone.
  const std::string platform_failure = error_line("Failed to determine target platform.");
  const std::string root_failure = error_line("failed to determine root directory");
  // The rows also fix the order of the checks. "-V" wins even beside an object that does not
  // exist, and a bad platform is reported without a word about the root, although the "pc console"
  // row gives no root at all.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    std::string out;
    std::string err;
  } cases[] = {
      {"no arguments", {}, 1, "", error_line(usage)},
      {"version alone", {"-V"}, 0, "version:4\r\n", ""},
      {"version beside inputs", {"/a.tobj", "-V", "-root", "proj"}, 0, "version:4\r\n", ""},
      {"platform without value", {"-platform", "-root", "proj"}, 1, "",
       error_line("Specific platform requested, but none specified.") + platform_failure},
      {"two platforms, before any root check", {"-platform", "pc", "console"}, 1, "",
       error_line("Platform parameter recieved more than one argument.") + platform_failure},
      {"longer name cut to pcx", {"-platform", "pcx", "-root", "proj"}, 1, "",
       error_line("Unrecognized platform detected, only these are allowed: pc, console.") + platform_failure},
      {"unknown platform", {"-platform", "x", "-root", "proj"}, 1, "",
       error_line("Unrecognized platform detected, only these are allowed: pc, console.") + platform_failure},
      {"no root", {"/a.tobj"}, 1, "", error_line("missing root parameter") + root_failure},
      {"root without value", {"/a.tobj", "-root"}, 1, "", error_line("root parameter missing directory") + root_failure},
      {"root folder missing", {"/a.tobj", "-root", "elsewhere"}, 1, "", root_failure},
      {"nothing to convert", {"-root", "proj"}, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the program directly, since the texdup() helper would add "-root proj" and spoil the
    // rows about a missing root.
    const program_run_t run = install.run_in_bin("texdup", c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(texdup_test, platform_value_is_cut_and_lowered_and_selects_the_format) {
  source("/h/s.hdr", flat_radiance_4x4());
  // The color space has to be linear because a Radiance image is refused otherwise. Such an image
  // suits this test because its output format differs between the two platforms.
  source("/h/s.tobj", "map 2d s.hdr\ncolor_space linear\nnomips\n");
  const struct {
    std::vector<std::string> platform;
    // 67 is the shared-exponent format and 95 is BC6H. "consoles" still selects 95, so the value
    // is cut to seven characters before it is compared. "pcx", refused in the test above, shows
    // that a mere prefix does not match.
    uint32_t dxgi_format;
  } cases[] = {
      {{}, 67}, {{"-platform", "pc"}, 67}, {{"-platform", "PC"}, 67},
      {{"-platform", "CONSOLE"}, 95}, {{"-platform", "consoles"}, 95}, {{"-platform", "Console"}, 95},
  };
  for (const auto& c : cases) {
    // Element 1 is the value after "-platform". The default row has an empty list, where reading
    // element 1 would be out of range, so it gets a name of its own.
    SCOPED_TRACE(c.platform.empty() ? "default" : c.platform[1]);
    std::vector<std::string> arguments = {"/h/s.tobj"};
    arguments.insert(arguments.end(), c.platform.begin(), c.platform.end());
    const program_run_t run = texdup(arguments);
    // Stops the whole test when a run fails, because the next line would otherwise read the image
    // that the previous row had left at the same path.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(dds_fields(cached("/h/s.dds")).dxgi_format, c.dxgi_format);
  }
}

// ---- failures of one texture object ----

struct failure_case_t {
  // Shown by SCOPED_TRACE when an expectation in the shared loop fails, which is how a failing row
  // is found.
  const char* name;
  std::map<std::string, std::string> files;  // besides the object /e/o.tobj
  std::string object;                        // its text; none when empty
  // A function rather than a string, because the Targa reader and the object parser print the
  // install root, which is known only from the running fixture.
  std::function<std::string(const texdup_test&)> err;
  // The rows below leave this at 1, the result of a run with a single refused object.
  int exit_code = 1;
};

TEST_F(texdup_test, each_refused_object_or_image_reports_why) {
  const std::string o = "/e/o.tobj";
  // Wraps a message that does not depend on the install root. The lambda keeps its own copy of the
  // text, since the argument is gone by the time the row is checked.
  const auto fixed = [](std::string text) { return [text](const texdup_test&) { return text; }; };
  // A 24-bit image of 18 header bytes and 4 * 4 * 3 = 48 pixel bytes, 66 in total. The truncated
  // row cuts one byte off and expects both 66 and 65 in its message.
  const std::string rgb = solid_targa(4, 4, std::string("\x10\x20\x30", 3)).bytes();
  const std::string hdr = flat_radiance_4x4();
  // Image type 3 is greyscale in a Targa header. In the descriptor, 0x20 puts the first row at the
  // top and the low four bits count alpha bits, so 0x28 announces 8 of them.
  targa_t grey = solid_targa(4, 4, "\x80");
  grey.image_type = 3, grey.descriptor = 0x20;
  targa_t grey_alpha = solid_targa(4, 4, "\x80\xFF");
  grey_alpha.image_type = 3, grey_alpha.descriptor = 0x28;
  // Has the same two bytes per pixel as grey_alpha but announces no alpha bits. That alone moves
  // the refusal from the later check on two-channel textures to the header check.
  targa_t grey16 = grey_alpha;
  grey16.descriptor = 0x20;
  targa_t grey24 = solid_targa(4, 4, "\x80\x80\x80");
  grey24.image_type = 3;
  // Starts as a correct 24-bit image without a palette, then claims two palette entries. The next
  // images are copies that take this claim back where needed, so that each header check can be
  // tried by itself.
  targa_t stray_palette = solid_targa(4, 4, std::string("\x10\x20\x30", 3));
  stray_palette.color_map_length = 2;
  targa_t odd_entry = stray_palette;
  // The length goes back to 0 so that the entry size of 7 bits is the one thing left to report.
  odd_entry.color_map_length = 0, odd_entry.color_map_entry_size = 7;
  targa_t flagged = stray_palette;
  // 0x60 is the usual top-row bit 0x20 plus 0x40. The message prints the descriptor in decimal, so
  // the row expects 96.
  flagged.color_map_length = 0, flagged.descriptor = 0x60;
  targa_t both = stray_palette;  // three header faults at once, each reported
  both.color_map_entry_size = 7, both.descriptor = 0x40;
  targa_t rgb16 = solid_targa(4, 4, std::string("\x1F\x7C", 2));
  // Serves as the base for the three palette rows and is not converted itself. It has two entries
  // of three bytes, and its 16 pixels use entry 1.
  targa_t palette;  // 8-bit indices into a 24-bit palette
  palette.color_map_type = 1, palette.image_type = 1, palette.color_map_length = 2;
  palette.color_map_entry_size = 24, palette.width = 4, palette.height = 4, palette.depth = 8;
  palette.color_map = std::string("\x00\x00\xFF\x00\xFF\x00", 6), palette.pixels = std::string(16, '\x01');
  targa_t palette_offset = palette;
  palette_offset.color_map_first = 1;  // the decoder skips that many bytes before the palette
  // The extra index makes up for the skipped byte, so the file still holds 16 pixels after the
  // skip and cannot be refused for being too short.
  palette_offset.pixels += '\x01';
  targa_t palette16 = palette;
  // Two entries of 16 bits take 4 bytes, so the palette data still agrees with the header and just
  // its depth is refused.
  palette16.color_map_entry_size = 16, palette16.color_map = std::string(4, '\x1F');
  targa_t index16 = palette;
  // Sixteen indices of two bytes make 32 bytes, so the pixel data is complete and the index width
  // is what gets refused.
  index16.depth = 16, index16.pixels = std::string(32, '\x00');
  targa_t short_rle = solid_targa(4, 4, std::string("\x10\x20\x30", 3));
  short_rle.image_type = 10;  // 4 runs of 2 pixels: half the image
  // The top bit of 0x81 marks a run and its low seven bits hold the count less one, here 1, so a
  // packet stands for 2 pixels. Four packets give 8 of the 16 pixels needed.
  short_rle.pixels = std::string("\x81\x10\x20\x30\x81\x10\x20\x30\x81\x10\x20\x30\x81\x10\x20\x30", 16);
  // The header promises two scanlines and the data holds one, so the shortage appears at a
  // scanline border.
  std::string rle_hdr = radiance_file(16, 2, radiance_rle_scanline(16, "\x80\x40\x20\x81"));
  // Drops one whole pixel of four bytes, leaving 105 of 109 bytes.
  const std::string flat_hdr_short = hdr.substr(0, hdr.size() - 4);

  // Rows with object text but no image files get their message although the named image does not
  // exist, which shows that those rules are checked before an image is opened. An expected text
  // that joins several lines also fixes their order.
  const std::vector<failure_case_t> cases = {
      {"missing object", {}, "", fixed(error_line(o + ": Failed to open source texture object.") +
                                       error_line("[fs] Reason: No such file or directory"))},
      {"parse error", {}, "map 2d a.tga\n42\n",
       [](const texdup_test& t) {
         return error_line("[texobj parse] syntax error in (" + t.location("/e/o.tobj") +
                           ") at line 2 - token [42]") +
                error_line("Parse error '" + t.location("/e/o.tobj") + "'");
       }},
      {"srgb normal map", {}, "map 2d a.tga\nusage tsnormal\ncolor_space srgb\n",
       fixed(error_line(o + ": Incorrect 'color_space' attribute for a normalmap (must be 'linear')."))},
      {"no map", {}, "nomips\n", fixed(error_line(o + ": Unexpected texture map type M_UNDEF."))},
      {"3d map", {}, "map 3d a.tga\n", fixed(error_line(o + ": Unexpected texture map type M_3D."))},
      {"capital extension", {{"/e/a.TGA", rgb}}, "map 2d a.TGA\n",
       fixed(error_line(o + ": Referenced texture map with unsupported file extension - must be either .tga, .png, "
                            ".dds, or .hdr."))},
      {"mixed cube", {}, "map cube a.tga b.tga c.dds d.tga e.tga f.tga\n",
       fixed(error_line(o + ": All the referenced texture maps must use the same file format / file suffix."))},
      {"colour png", {{"/e/a.png", std::string("\x89PNG\r\n\x1A\n", 8)}}, "map 2d a.png\n",
       fixed(warning_line(o + ": We no longer support .png files as source texture images - convert the image into "
                              ".tga, and set the 'nocompress' flag.") +
             error_line("/e/a.png: Stbi failed to read and parse the source file with reason: \"unknown image "
                        "type\"."))},
      {"uncompressed targa normal map", {{"/e/a.tga", rgb}}, "map 2d a.tga\nusage tsnormal\nnocompress\n",
       fixed(error_line(o + ": Uncompressed normalmaps must be provided as .png files - convert the image into "
                            ".png."))},
      {"hdr normal map", {{"/e/a.hdr", hdr}}, "map 2d a.hdr\nusage tsnormal\n",
       fixed(error_line(o + ": Hdr images cannot be used as normalmaps or ui textures."))},
      {"hdr in srgb", {{"/e/a.hdr", hdr}}, "map 2d a.hdr\n",
       fixed(error_line(o + ": Hdr images must use color_space linear."))},
      {"hdr with mipgen", {{"/e/a.hdr", hdr}}, "map 2d a.hdr\ncolor_space linear\nmipgen sharpen\n",
       fixed(error_line(o + ": Hdr images do not support mipmap generation steps."))},
      {"hdr uncompressed", {{"/e/a.hdr", hdr}}, "map 2d a.hdr\nusage data\n",
       fixed(error_line(o + ": Hdr images are always converted to a lossy format and need this reflected in the "
                            "tobj."))},
      {"mipmaps need powers of two", {{"/e/a.tga", solid_targa(384, 256, std::string("\1\2\3", 3)).bytes()}},
       "map 2d a.tga\n",
       fixed(error_line("/e/a.tga: Mipmapped images need dimensions of a power of two, but 384x256 found."))},
      {"compressed needs blocks", {{"/e/a.tga", solid_targa(6, 4, std::string("\1\2\3", 3)).bytes()}},
       "map 2d a.tga\nnomips\n",
       fixed(error_line("/e/a.tga: Compressed textures need dimensions to be a multiple of 4, but 6x4 found."))},
      {"grey in srgb", {{"/e/a.tga", grey.bytes()}}, "map 2d a.tga\n",
       fixed(error_line("/e/a.tga: Grayscale image must use color_space linear."))},
      {"grey with alpha", {{"/e/a.tga", grey_alpha.bytes()}}, "map 2d a.tga\ncolor_space linear\n",
       fixed(error_line("/e/a.tga: Two-channel lightness + alpha textures are no longer supported."))},
      {"grey normal map", {{"/e/a.tga", grey.bytes()}}, "map 2d a.tga\nusage tsnormal\n",
       fixed(error_line("/e/a.tga: Normalmap must be 8-bits per component RGB image (detected unexpected format "
                        "3)."))},
      {"palette entries without palette", {{"/e/a.tga", stray_palette.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         // The detailed line comes from the Targa reader and uses the location form with the
         // install root. The closing line comes from the conversion and uses the plain resource
         // path.
         return error_line(t.location("/e/a.tga") + ": The file does not seem like a Targa image - no palette "
                                                     "should be present, yet there are 2 palette entries.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"three header faults", {{"/e/a.tga", both.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         // Prefix shared by the three reader messages. The header check goes on after its first
         // finding and reports palette length, entry size and descriptor in this order, followed
         // by a single closing line.
         const std::string l = t.location("/e/a.tga") + ": The file does not seem like a Targa image - ";
         return error_line(l + "no palette should be present, yet there are 2 palette entries.") +
                error_line(l + "7 bits per pixel for palette entry is an unexpected value.") +
                error_line(l + "suspicious image descriptor value 64.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"odd palette entry size", {{"/e/a.tga", odd_entry.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") + ": The file does not seem like a Targa image - 7 bits per pixel "
                                                     "for palette entry is an unexpected value.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"descriptor", {{"/e/a.tga", flagged.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") +
                           ": The file does not seem like a Targa image - suspicious image descriptor value 96.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"16-bit colour", {{"/e/a.tga", rgb16.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") + ": Color Targa images other than 24-bits or 32-bits per pixel "
                                                     "are currently unsupported. The image uses 16 bits per pixel.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"16-bit grey without alpha bits", {{"/e/a.tga", grey16.bytes()}}, "map 2d a.tga\ncolor_space linear\n",
       [](const texdup_test& t) {
         // The grey_alpha row has the same 16 bits per pixel but passes this check, because its
         // descriptor announces alpha bits, and is refused later with another message.
         return error_line(t.location("/e/a.tga") + ": Greyscale Targa images other than 8-bits per pixel are "
                                                     "currently unsupported. The image uses 16 bits per pixel.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"24-bit grey", {{"/e/a.tga", grey24.bytes()}}, "map 2d a.tga\ncolor_space linear\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") + ": Greyscale Targa images other than 8-bits per pixel are "
                                                     "currently unsupported. The image uses 24 bits per pixel.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"palette not from 0", {{"/e/a.tga", palette_offset.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") +
                           ": Palettized Targa images with non-zero-based palette are currently unsupported.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"16-bit palette", {{"/e/a.tga", palette16.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") + ": Palettized Targa images with palettes of different bit depth "
                                                     "than 24 or 32 are currently unsupported. The file uses 16 "
                                                     "bits.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"16-bit indices", {{"/e/a.tga", index16.bytes()}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         return error_line(t.location("/e/a.tga") + ": Palettized Targa images are currently supported only for "
                                                     "byte-per-pixel format. The image uses 16 bits per pixel.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"truncated plain targa", {{"/e/a.tga", rgb.substr(0, rgb.size() - 1)}}, "map 2d a.tga\n",
       [](const texdup_test& t) {
         // The expected size is worked out from the header: 18 + 4 * 4 * 3 = 66 bytes.
         return error_line(t.location("/e/a.tga") + ": The file is too short for an uncompressed Targa image - "
                                                     "expected at least 66 bytes instead of 65 bytes.") +
                error_line("/e/a.tga: Failed to detect source file tga header.");
       }},
      {"truncated run-length targa", {{"/e/a.tga", short_rle.bytes()}}, "map 2d a.tga\n",
       fixed(error_line("/e/a.tga: The file is too short for a run-length encoded Targa image."))},
      {"run-length targa named png", {{"/e/a.png", short_rle.bytes()}}, "map 2d a.png\n",
       fixed(warning_line(o + ": We no longer support .png files as source texture images - convert the image into "
                              ".tga, and set the 'nocompress' flag.") +
             error_line("/e/a.png: The file is too short for a run-length encoded Targa image."))},
      {"truncated flat radiance", {{"/e/a.hdr", flat_hdr_short}}, "map 2d a.hdr\ncolor_space linear\n",
       fixed(error_line("/e/a.hdr: The file is too short for a Radiance image of 4x4."))},
      {"truncated run-length radiance", {{"/e/a.hdr", rle_hdr}}, "map 2d a.hdr\ncolor_space linear\n",
       fixed(error_line("/e/a.hdr: The file is too short for a Radiance image of 16x2."))},
      {"side above the decoder's limit",
       {{"/e/a.tga", [] {
           // The size is raised after the image is made, giving 16385x1. Such a width is neither a
           // power of two nor a multiple of 4, so the object turns off mipmaps and compression to
           // let the image reach the decoder.
           targa_t t = solid_targa(1, 1, std::string("\1\2\3", 3));
           t.width = 16385;
           t.image_type = 10;
           // A run starting with 0xFF covers 128 pixels. The three bytes left from the 1x1 image
           // begin with \1, a raw packet of two pixels, which takes the other two bytes and the
           // first run with it. That leaves 2 + 129 * 128 = 16514 pixels, enough for 16385, so the
           // file does not count as too short.
           for (int i = 0; i < 130; ++i) t.pixels += std::string("\xFF\1\2\3", 4);
           return t.bytes();
         }()}},
       "map 2d a.tga\nnomips\nnocompress\n",
       fixed(error_line("/e/a.tga: Stbi failed to read and parse the source file with reason: \"too large\"."))},
  };
  for (const failure_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows use the same names, so a leftover a.tga or o.tobj could hide a missing file. The folder
    // is made again at once because the "missing object" row writes nothing into it.
    std::filesystem::remove_all(install.source("/e"));
    std::filesystem::create_directories(install.source("/e"));
    for (const auto& [path, bytes] : c.files) source(path, bytes);
    if (!c.object.empty()) source(o, c.object);
    const program_run_t run = texdup({o});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, "");
    // Calls the row's function with the running fixture, which supplies the install root for the
    // location texts.
    EXPECT_EQ(run.err, c.err(*this));
    // Clearing the source folder does not touch the cache, so an object wrongly written by one row
    // would make the rows after it fail here too. The first failing row is the one to look at.
    EXPECT_FALSE(exists(install.cache(o)));
    EXPECT_FALSE(has_dep(o));
  }
}

TEST_F(texdup_test, warnings_and_accepted_edge_sizes_convert) {
  const std::string o = "/w/o.tobj";
  const struct {
    const char* name;
    std::string image_path;
    std::string image;
    std::string object;
    std::string err;
    // The total file size, where 0 means that it is not checked. The DDS headers take 148 bytes:
    // 6x4 texels of 4 bytes add 96 and give 244, and 2x8 in BC1 is one block by two at 8 bytes
    // each, giving 164.
    uint64_t size;
    // The value 0x64646464 is four letters "d" read as a number. The source of that row is 150 of
    // these letters, so it shows that a .dds is copied without being looked into.
    uint32_t dxgi_format;
  } cases[] = {
      {"nocompress on a dds", "/w/a.dds", std::string(150, 'd'), "map 2d a.dds\nnocompress\n",
       warning_line(o + ": Do not use 'nocompress' for .dds files - it is ignored."), 150, 0x64646464},
      {"6x4 uncompressed without mipmaps", "/w/a.tga", solid_targa(6, 4, std::string("\1\2\3\4", 4)).bytes(),
       "map 2d a.tga\nnomips\nnocompress\n", "", 244, 91},
      {"2x8 compressed without mipmaps", "/w/a.tga", solid_targa(2, 8, std::string("\1\2\3", 3)).bytes(),
       "map 2d a.tga\nnomips\n", "", 164, 72},
      {"512x256 with mipmaps", "/w/a.tga", solid_targa(512, 256, std::string("\1\2\3", 3)).bytes(), "map 2d a.tga\n",
       "", 0, 72},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(install.source("/w"));
    source(c.image_path, c.image);
    source(o, c.object);
    const program_run_t run = texdup({o});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, c.err);
    // Replaces the four characters of the extension. A .dds source gets its own name back.
    const std::string dds = cached(c.image_path.substr(0, c.image_path.size() - 4) + ".dds");
    if (c.size != 0) {
      EXPECT_EQ(dds.size(), c.size);
    }
    EXPECT_EQ(dds_fields(dds).dxgi_format, c.dxgi_format);
    EXPECT_TRUE(has_dep(o));
  }
}

// ---- outputs ----

TEST_F(texdup_test, dds_image_is_copied_and_the_object_names_it) {
  source("/tex/a.tobj", "map 2d /tex/a.dds");
  // Five bytes are far too few for a DDS header, so success here means that the image is passed on
  // as it is.
  source("/tex/a.dds", "ABCDE");
  const program_run_t run = texdup({"/tex/a.tobj"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(cached("/tex/a.dds"), "ABCDE");
  // The pieces are 4, 16 and 20 bytes, then the name's length as eight bytes with the lowest
  // first, 0x0A for the ten letters of "/tex/a.dds", then the name itself. The lengths are written
  // out because the literals contain zero bytes, where a plain string would end.
  const std::string expected = std::string("\x01\x0A\xB1\x70", 4) + std::string(16, '\0') +
                               std::string("\x01\x00\x00\x00\x02\x00\x03\x03\x03\x00\x00\x00\x00\x00\x00\x00\x00\x01"
                                           "\x00\x00",
                                           20) +
                               std::string("\x0A\x00\x00\x00\x00\x00\x00\x00", 8) + "/tex/a.dds";
  // Guards the literal itself: 4 + 16 + 20 + 8 + 10 = 58. A miscounted piece shows up here rather
  // than as a puzzling difference below.
  EXPECT_EQ(expected.size(), 58u);
  EXPECT_EQ(cached("/tex/a.tobj"), expected);
  // Lists the object first and then its image. The object and the converted image get the same
  // text, so either output leads back to both sources.
  const std::string deps = "version:4\r\n/tex/a.tobj\r\n/tex/a.dds\r\n";
  EXPECT_EQ(read_file(install.dep("/tex/a.tobj")), deps);
  EXPECT_EQ(read_file(install.dep("/tex/a.dds")), deps);
}

TEST_F(texdup_test, uncompressed_payloads_are_the_source_texels) {
  std::string rgba, rgb, grey;
  for (int i = 0; i < 16; ++i) {
    // The largest values are 15, 240, 255 and 105, so nothing wraps around and the 16 texels all
    // differ. A swapped channel, a flipped row or a shifted texel would therefore change the
    // payload.
    rgba += std::string{char(i), char(16 * i), char(255 - i), char(i * 7)};
    rgb += std::string{char(i), char(16 * i), char(255 - i)};
    grey += char(i * 13);
  }
  // Used as a blank 4x4 header, with depth, descriptor and pixels filled in by hand. The
  // descriptor puts the first row at the top, so the file's row order is the payload's row order.
  targa_t rgba_targa = solid_targa(4, 4, "");
  rgba_targa.depth = 32, rgba_targa.descriptor = 0x28, rgba_targa.pixels = rgba;
  targa_t rgb_targa = rgba_targa;
  rgb_targa.depth = 24, rgb_targa.descriptor = 0x20, rgb_targa.pixels = rgb;
  targa_t grey_targa = rgb_targa;
  grey_targa.image_type = 3, grey_targa.depth = 8, grey_targa.pixels = grey;
  std::string rgb_with_x;
  // A 24-bit texel is widened to four bytes with FF at the end. Texel 1, for example, is 01 10 FE
  // in the source and 01 10 FE FF in the payload.
  for (int i = 0; i < 16; ++i) rgb_with_x += rgb.substr(i * 3, 3) + '\xFF';
  const struct {
    const char* name;
    std::string targa;
    const char* settings;
    // The color space changes this number and not the bytes: 91 and 87 are the sRGB and linear
    // forms with alpha, 93 and 88 the same for texels whose fourth byte is unused. Grey has a
    // linear row only, since it is refused in sRGB.
    uint32_t dxgi_format;
    std::string payload;
  } cases[] = {
      {"32-bit srgb", rgba_targa.bytes(), "", 91, rgba},
      {"32-bit linear", rgba_targa.bytes(), "color_space linear\n", 87, rgba},
      {"24-bit srgb", rgb_targa.bytes(), "", 93, rgb_with_x},
      {"24-bit linear", rgb_targa.bytes(), "color_space linear\n", 88, rgb_with_x},
      {"8-bit grey linear", grey_targa.bytes(), "color_space linear\n", 61, grey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source("/u/a.tga", c.targa);
    source("/u/a.tobj", std::string("map 2d a.tga\nnomips\nnocompress\n") + c.settings);
    const program_run_t run = texdup({"/u/a.tobj"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const dds_fields_t dds = dds_fields(cached("/u/a.dds"));
    EXPECT_EQ(dds.dxgi_format, c.dxgi_format);
    EXPECT_EQ(dds.payload, c.payload);
  }
}

TEST_F(texdup_test, alpha_pyramid_of_a_checkerboard_is_byte_exact) {
  source("/c/ck.tga", checkerboard_targa());
  source("/c/ck.tobj", "map 2d ck.tga\nnocompress\nmipgen alpha pyramid\n");
  const program_run_t run = texdup({"/c/ck.tobj"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string bytes = cached("/c/ck.dds");
  // The 148 header bytes and four bytes for each of the 64 + 16 + 4 + 1 texels make 148 + 340 =
  // 488.
  EXPECT_EQ(bytes.size(), 488u);
  const dds_fields_t dds = dds_fields(bytes);
  EXPECT_EQ(dds.dxgi_format, 91u);
  // The sum of the DDS flags for caps, height, width, pixel format (0x1000) and mipmap count
  // (0x20000).
  EXPECT_EQ(dds.flags, 0x21007u);
  EXPECT_EQ(dds.mip_count, 4u);
  // Level by level, the alpha each texel must have.
  std::string expected;
  // Appends one level to the expected payload, so the calls below have to run from the largest
  // level to the smallest. The colour stays white at each level and the alpha alone varies.
  const auto level = [&](int side, const std::function<bool(int, int)>& opaque) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) expected += std::string("\xFF\xFF\xFF", 3) + (opaque(x, y) ? '\xFF' : '\x00');
    }
  };
  level(8, [](int x, int y) { return (x + y) % 2 == 0; });
  // A 2x2 block of the checkerboard has two opaque texels of four, so a plain average would be one
  // even grey. The expected result keeps alpha at 00 or FF and half the texels opaque, here in
  // alternate rows; the 2x2 level does the same, and the last texel is opaque.
  level(4, [](int, int y) { return y % 2 == 0; });
  level(2, [](int, int y) { return y == 0; });
  level(1, [](int, int) { return true; });
  EXPECT_EQ(dds.payload, expected);
  // The payload is already compared above, so the digest adds the header fields that were not
  // checked one by one.
  EXPECT_EQ(sha256_hex(bytes), "8615C1300B32D500BC04C0E54A013D850DB4E0E94B6DBF329E01BDE81B02B902");
}

TEST_F(texdup_test, flat_radiance_image_per_platform) {
  source("/h/s.hdr", flat_radiance_4x4());
  source("/h/s.tobj", "map 2d s.hdr\ncolor_space linear\nnomips\n");
  ASSERT_EQ(flat_radiance_4x4().size(), 109u);

  ASSERT_EQ(texdup({"/h/s.tobj"}).exit_code, 0);
  std::string pc = cached("/h/s.dds");
  EXPECT_EQ(pc.size(), 212u);
  EXPECT_EQ(dds_fields(pc).dxgi_format, 67u);
  std::string shared_exponent;
  // Read with the lowest byte first, this is 0x81010100: 9-bit mantissas 256, 128 and 64 with
  // exponent 16. A mantissa counts as m * 2^(16 - 24), which gives 1, 0.5 and 0.25.
  for (int i = 0; i < 16; ++i) shared_exponent += std::string("\x00\x01\x01\x81", 4);
  EXPECT_EQ(dds_fields(pc).payload, shared_exponent);

  // Converts the same source again and overwrites the pc image, which is why the test took a copy
  // of that one first. One BC6H block of 16 bytes covers the 4x4 texels, so the file shrinks from
  // 212 to 164 bytes.
  ASSERT_EQ(texdup({"/h/s.tobj", "-platform", "console"}).exit_code, 0);
  const std::string console = cached("/h/s.dds");
  EXPECT_EQ(console.size(), 164u);
  const dds_fields_t dds = dds_fields(console);
  EXPECT_EQ(dds.dxgi_format, 95u);
  std::vector<float> texels(16 * 4);
  ASSERT_TRUE(texkit_decode_level_f32(texkit_format_t::bc6h_uf16, 4, 4,
                                      reinterpret_cast<const uint8_t*>(dds.payload.data()), dds.payload.size(),
                                      texels.data()));
  for (int i = 0; i < 16; ++i) {
    // Compares without a tolerance, since the three values are powers of two that a half float
    // holds exactly. The fourth float of the texel is not looked at.
    EXPECT_EQ(texels[i * 4 + 0], 1.0f) << i;
    EXPECT_EQ(texels[i * 4 + 1], 0.5f) << i;
    EXPECT_EQ(texels[i * 4 + 2], 0.25f) << i;
  }
}

TEST_F(texdup_test, solid_red_decodes_red_at_every_level) {
  // Targa stores blue first, so these bytes are red and the decoded texel below reads FF 00 00 FF.
  source("/r/red.tga", solid_targa(256, 256, std::string("\x00\x00\xFF", 3)).bytes());
  const struct {
    const char* name;
    const char* settings;
    std::vector<std::string> platform;
    // The nine levels have 4096 + 1024 + 256 + 64 + 16 + 4 + 1 + 1 + 1 = 5463 blocks. At 8 bytes a
    // block for BC1 that is 43704 + 148 = 43852 bytes, and at 16 for BC7 it is 87408 + 148 =
    // 87556.
    uint64_t size;
    uint32_t dxgi_format;
    texkit_format_t format;
  } cases[] = {
      {"pc", "", {}, 43852, 72, texkit_format_t::bc1},
      {"console", "", {"-platform", "console"}, 43852, 72, texkit_format_t::bc1},
      {"console, high quality", "quality high\n", {"-platform", "console"}, 87556, 99, texkit_format_t::bc7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source("/r/red.tobj", std::string("map 2d red.tga\n") + c.settings);
    std::vector<std::string> arguments = {"/r/red.tobj"};
    arguments.insert(arguments.end(), c.platform.begin(), c.platform.end());
    ASSERT_EQ(texdup(arguments).exit_code, 0);
    const std::string bytes = cached("/r/red.dds");
    EXPECT_EQ(bytes.size(), c.size);
    const dds_fields_t dds = dds_fields(bytes);
    EXPECT_EQ(dds.dxgi_format, c.dxgi_format);
    // Has to stop the test on a mismatch, because the loop below walks through nine levels
    // whatever the file says.
    ASSERT_EQ(dds.mip_count, 9u);
    // Walks through the payload together with the count of bytes left. It points into dds, which
    // must stay alive and unchanged until the loop ends.
    const auto* at = reinterpret_cast<const uint8_t*>(dds.payload.data());
    uint64_t left = dds.payload.size();
    for (uint32_t side = 256, i = 0; i < 9; ++i, side /= 2) {
      std::vector<uint8_t> rgba(uint64_t(side) * side * 4);
      ASSERT_TRUE(texkit_decode_level_rgba8(c.format, side, side, at, left, rgba.data()));
      for (uint64_t t = 0; t < uint64_t(side) * side; ++t) {
        // Stops at the first wrong texel; the top level alone has 65536 of them and would flood
        // the output.
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(&rgba[t * 4]), 4), std::string("\xFF\x00\x00\xFF", 4))
            << "level " << i << " texel " << t;
      }
      // Levels smaller than a block still take a whole one, so the 2x2 and 1x1 levels move on by 8
      // bytes in BC1, not by a fraction of that.
      const uint64_t level_bytes = texkit_level_bytes(c.format, side, side);
      at += level_bytes, left -= level_bytes;
    }
    // Nothing may follow the last level. Together with the decoding above, this shows that the
    // levels are packed without gaps.
    EXPECT_EQ(left, 0u);
  }
}

TEST_F(texdup_test, cube_map_of_six_targa_faces) {
  const std::vector<std::string> faces = {"px", "nx", "py", "ny", "pz", "nz"};
  for (size_t i = 0; i < faces.size(); ++i) {
    // With i up to 5 the first byte runs from 0 to 200 and the second from 255 down to 55, so both
    // stay in range and no two faces look alike.
    source("/env/" + faces[i] + ".tga", solid_targa(64, 64, std::string{char(i * 40), char(255 - i * 40), '\x10'}).bytes());
  }
  source("/env/sky.tobj", "map cube px.tga nx.tga py.tga ny.tga pz.tga nz.tga\n");
  const program_run_t run = texdup({"/env/sky.tobj"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string object = cached("/env/sky.tobj");
  // The 40 leading bytes are followed by six names, each with 8 bytes of length and 11 of text: 40
  // + 6 * 19 = 154.
  ASSERT_EQ(object.size(), 154u);
  // The 2d object in the copy test has 02 at this offset, so this byte tells the two kinds of map
  // apart.
  EXPECT_EQ(object[24], '\x05');
  std::string names, deps = "version:4\r\n/env/sky.tobj\r\n";
  for (const std::string& face : faces) {
    // The object names the converted .dds files, while the dependency text lists the .tga sources.
    // Both keep the order of the faces in the map line.
    names += std::string("\x0B\0\0\0\0\0\0\0", 8) + "/env/" + face + ".dds";
    deps += "/env/" + face + ".tga\r\n";
    EXPECT_EQ(dds_fields(cached("/env/" + face + ".dds")).width, 64u) << face;
  }
  EXPECT_EQ(object.substr(40), names);
  EXPECT_EQ(read_file(install.dep("/env/sky.tobj")), deps);
  // A face depends on the object and on all six sources, not just on its own image.
  for (const std::string& face : faces) EXPECT_EQ(read_file(install.dep("/env/" + face + ".dds")), deps) << face;
}

TEST_F(texdup_test, normal_maps_are_linear_unless_told_otherwise) {
  // Byte 38 of the binary object: linear for a normal map unless given.
  source("/n/flat.tga", solid_targa(4, 4, std::string("\xFF\x80\x80", 3)).bytes());
  source("/n/n.tobj", "map 2d flat.tga\nusage tsnormal\n");
  source("/n/d.tobj", "map 2d flat.tga\n");
  // Both objects use the same image, so the test compares the binary objects, where the color
  // space is recorded for each, and leaves flat.dds alone.
  ASSERT_EQ(texdup({"/n/n.tobj", "/n/d.tobj"}).exit_code, 0);
  EXPECT_EQ(cached("/n/n.tobj")[38], '\x01');
  EXPECT_EQ(cached("/n/d.tobj")[38], '\x00');
}

// ---- failure semantics ----

TEST_F(texdup_test, a_failed_image_keeps_earlier_outputs_without_dependency_files) {
  const std::string good = solid_targa(4, 4, std::string("\1\2\3", 3)).bytes();
  source("/f/a.tga", good);
  // Keeps 18 header bytes and 12 pixel bytes, which is 4 of the 16 pixels, so the second face of
  // the cube fails.
  source("/f/b.tga", good.substr(0, 30));
  source("/f/c.tga", good);
  source("/f/d.tga", good);
  source("/f/e.tga", good);
  source("/f/f.tga", good);
  source("/f/sky.tobj", "map cube a.tga b.tga c.tga d.tga e.tga f.tga\n");
  source("/f/one.tobj", "map 2d c.tga\n");
  source("/f/two.tobj", "map 2d d.tga\n");
  // The failing cube stands between two good objects, which shows both that earlier results
  // survive and that the run goes on afterwards.
  const program_run_t run = texdup({"/f/one.tobj", "/f/sky.tobj", "/f/two.tobj"});
  EXPECT_EQ(run.exit_code, 1);
  // The first face was converted before the second failed, and its file stays. It has no
  // dependency file, however, so it is not recorded as finished.
  EXPECT_TRUE(exists(install.cache("/f/a.dds")));
  EXPECT_FALSE(has_dep("/f/a.dds"));
  EXPECT_FALSE(exists(install.cache("/f/b.dds")));
  EXPECT_FALSE(exists(install.cache("/f/sky.tobj")));
  EXPECT_FALSE(has_dep("/f/sky.tobj"));
  // c and d are faces of the failed cube too, yet they have the dependency files that come from
  // their own objects.
  for (const char* path : {"/f/one.tobj", "/f/c.dds", "/f/two.tobj", "/f/d.dds"}) {
    EXPECT_TRUE(exists(install.cache(path))) << path;
    EXPECT_TRUE(has_dep(path)) << path;
  }
}

TEST_F(texdup_test, an_object_that_cannot_be_opened_spares_the_one_before) {
  source("/f/a.tga", solid_targa(4, 4, std::string("\1\2\3", 3)).bytes());
  source("/f/one.tobj", "map 2d a.tga\n");
  const program_run_t run = texdup({"/f/one.tobj", "/f/missing.tobj", "/f/bad.tobj"});
  // Two objects fail and the code is 2, while the one failed cube above gives 1: in these runs the
  // exit code counts the objects that failed.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_TRUE(has_dep("/f/one.tobj"));
  EXPECT_TRUE(has_dep("/f/a.dds"));
}

// ---- build cache ----

TEST_F(texdup_test, build_cache_stores_then_applies_identical_bytes) {
  source("/tex/a.tga", red_targa_4x4());
  source("/tex/a.tobj", "map 2d a.tga\n");
  const std::string folder = install.root() + "/build_cache";
  // The entry lies in folders named after the first two digits and the third digit of its own file
  // name, here 23 and 3.
  const std::string entry = "23/3/233823A48F325ABA4BBACF7687B8AA4566461A5AD5F7DC61106A586DD853771D";
  const std::vector<std::string> environment = {"ZARUN_TOOLS_BUILD_CACHE_DIR=" + folder};
  const std::vector<std::string> arguments = {"/tex/a.tobj", "-build_cache"};

  // The sample's seed: "-build_cache -root sample".
  std::filesystem::create_directories(install.root() + "/sample/tex");
  write_file(install.root() + "/sample/tex/a.tga", red_targa_4x4());
  write_file(install.root() + "/sample/tex/a.tobj", "map 2d a.tga\n");
  // Starts the program directly, since the texdup() helper would add "-root proj" where this run
  // needs the sample project.
  const program_run_t first =
      install.run_in_bin("texdup", {"/tex/a.tobj", "-build_cache", "-root", "sample"}, environment);
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "/tex/a.dds: saved to cache file \"" + entry + "\".\r\n");
  const std::string converted = read_file(install.root() + "/rsrc/sample/@cache/tex/a.dds");
  EXPECT_EQ(read_file(folder + "/" + entry), converted);

  // Puts different content in place of the output, so that the comparison after the second run can
  // succeed only if that run wrote the file again.
  write_file(install.root() + "/rsrc/sample/@cache/tex/a.dds", "stale");
  const program_run_t second =
      install.run_in_bin("texdup", {"/tex/a.tobj", "-build_cache", "-root", "sample"}, environment);
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "/tex/a.dds: applied from cache file \"" + entry + "\".\r\n");
  EXPECT_EQ(read_file(install.root() + "/rsrc/sample/@cache/tex/a.dds"), converted);

  // Without the variable, or with a folder that cannot be made: converted
  // the same, without a cache line.
  const program_run_t plain = texdup(arguments);
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out + plain.err, "");
  // This run uses the other project folder with the same two sources, and its image must still
  // match byte for byte.
  EXPECT_EQ(cached("/tex/a.dds"), converted);
  // A plain file stands where a folder would be needed, so nothing can be created below it.
  write_file(install.root() + "/blocker", "a file");
  // Removes the image from the run before, which would otherwise satisfy the final comparison even
  // if the blocked run wrote nothing.
  std::filesystem::remove(install.cache("/tex/a.dds"));
  const program_run_t blocked =
      texdup(arguments, {"ZARUN_TOOLS_BUILD_CACHE_DIR=" + install.root() + "/blocker/cache"});
  // An unusable cache folder prints an error line but does not count as a failure, and the image
  // is converted as usual.
  EXPECT_EQ(blocked.exit_code, 0);
  EXPECT_EQ(blocked.out, "");
  EXPECT_EQ(blocked.err, error_line(install.root() + "/blocker/cache: failed to create hashed cache directory."));
  EXPECT_EQ(cached("/tex/a.dds"), converted);
}

TEST_F(texdup_test, build_cache_keeps_a_targa_apart_from_its_bytes_under_a_png_name) {
  // A 24-bit Targa is BC1 as ".tga" (its header says colour without alpha)
  // but BC3 as ".png" (no header read, so 32-bit colour).
  const std::string rgb = solid_targa(4, 4, "abc").bytes();
  source("/tex/b.tga", rgb);
  source("/tex/b.tobj", "map 2d b.tga\n");
  source("/tex/p.png", rgb);
  source("/tex/p.tobj", "map 2d p.png\n");
  // Converts the Targa without the cache to get the reference image. That image is deleted again
  // below, so the later comparison cannot pick up the old file.
  ASSERT_EQ(texdup({"/tex/b.tobj"}).exit_code, 0);
  const std::string converted = cached("/tex/b.dds");
  std::filesystem::remove(install.cache("/tex/b.dds"));

  const std::vector<std::string> environment = {"ZARUN_TOOLS_BUILD_CACHE_DIR=" + install.root() + "/build_cache"};
  // Stores the result for the .png name first. If entries were found by the image bytes alone, the
  // next run would take this one for the Targa.
  ASSERT_EQ(texdup({"/tex/p.tobj", "-build_cache"}, environment).exit_code, 0);
  const program_run_t targa = texdup({"/tex/b.tobj", "-build_cache"}, environment);
  ASSERT_EQ(targa.exit_code, 0) << targa.err;
  // Looks for the absence of this phrase rather than for a whole line, because the line printed
  // instead holds an entry name that the test does not know.
  EXPECT_EQ(targa.out.find("applied from cache file"), std::string::npos) << targa.out;
  EXPECT_EQ(cached("/tex/b.dds"), converted);
}

// ---- resources ----

// Runs `arguments` (the program first) and gives the peak resident size of
// that one process in KiB, or -1.
long peak_rss_kib(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  // posix_spawn wants pointers to non-const characters but does not write through them. The
  // pointers refer to the caller's strings, which outlive the call, and the list has to end with a
  // null pointer.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's output and error text to /dev/null, since this run is about memory and not
  // about messages.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Does not search PATH, so the first argument must be a path to the program. It returns an error
  // number instead of setting errno, and any value but 0 means that there is no child to wait for.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage usage {};
  // wait4 reports the usage of this one child, whereas getrusage for children would give the
  // largest among all that were waited for. The exit status is ignored, because the measured
  // texdup run is one that fails.
  if (wait4(pid, &status, 0, &usage) != pid) return -1;
  return usage.ru_maxrss;
}

TEST_F(texdup_test, a_huge_declared_run_length_targa_fails_small) {
  targa_t huge = solid_targa(1, 1, std::string("\1\2\3\4", 4));
  // The header now declares 65535 * 65535 texels, about 16 GiB at four bytes each. The old pixel
  // is cleared so that the data starts with a packet. The loop stops at 201 packets of 5 bytes, a
  // file of 18 + 1005 = 1023 bytes that holds just 201 * 128 = 25728 texels.
  huge.image_type = 10, huge.width = 65535, huge.height = 65535, huge.pixels.clear();
  while (huge.pixels.size() < 1024 - 18 - 5) huge.pixels += std::string("\xFF\1\2\3\4", 5);
  source("/big/a.tga", huge.bytes());
  source("/big/a.tobj", "map 2d a.tga\nnomips\nnocompress\n");
  const program_run_t run = texdup({"/big/a.tobj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line("/big/a.tga: The file is too short for a run-length encoded Targa image."));
  const long peak = peak_rss_kib({install.bin("texdup"), "/big/a.tobj", "-root", "proj"});
  // Also catches the -1 that peak_rss_kib returns when the child could not be started or waited
  // for.
  EXPECT_GT(peak, 0);
  // A spawned child's peak starts from this process's own, which its start
  // shares until the program is loaded (a whole test binary run in one
  // process grows large): what texdup took is its peak beyond a program
  // that takes nothing.
  const long start = peak_rss_kib({"/bin/true"});
  EXPECT_GT(start, 0);
#if !defined(__SANITIZE_ADDRESS__)  // whose shadow memory alone is larger
  // Both figures are in KiB, so the limit is 64 MiB. Room for the declared image would go far
  // beyond it, which means that the shortage must be found before such a buffer is filled.
  EXPECT_LT(peak - start, 64 * 1024);
#endif
}

TEST_F(texdup_test, a_source_too_large_for_memory_fails_as_out_of_memory) {
  std::filesystem::create_directories(install.source("/big"));
  {
    std::ofstream file(install.source("/big/a.tga"), std::ios::binary);
    // A complete small Targa comes first so that the header is in order and the failure comes from
    // the size. The block around the stream closes it, and so writes its bytes out, before the
    // file is extended to 4 TiB.
    file << red_targa_4x4();
  }
  // A sparse file larger than any memory: nothing is written to disk.
  std::filesystem::resize_file(install.source("/big/a.tga"), uint64_t(1) << 42);
  source("/big/a.tobj", "map 2d a.tga\n");
  // (The sanitizer's allocator would end the process instead of failing.)
  const program_run_t run = texdup({"/big/a.tobj"}, {"ASAN_OPTIONS=allocator_may_return_null=1"});
  EXPECT_EQ(run.exit_code, 1);
  // The message ends what it printed (the sanitizer may warn before it).
  const std::string expected =
      error_line("/big/a.tga: Stbi failed to read and parse the source file with reason: \"outofmem\".");
  // Has to stop the test when the output is shorter than the message, since the subtraction below
  // is unsigned and would wrap around to a huge offset.
  ASSERT_GE(run.err.size(), expected.size()) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - expected.size()), expected);
}

}  // namespace
}  // namespace zarun::test

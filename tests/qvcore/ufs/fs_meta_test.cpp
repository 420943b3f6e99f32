/*
 * Builds small files byte by byte, reads their metadata and compares the resulting records word
 * for word. Path-based tests write the file into the test folder and call mstat, which picks a
 * reader by the file's ending; the reader's records come first and the whole-file record last.
 * Texture objects add a step, because their image record is taken from a map found through the
 * mounted file system. Failure tests check the last message and that no whole-file record was
 * added. The remaining tests fill a record buffer directly to check packing, lookup and its fixed
 * capacity.
 */
#include "qvcore/ufs/fs_meta.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "qvcore/ufs/fs_meta_formats.h"
#include "qvcore/ufs/ufs_device.h"
#include "support/message_capture.h"
#include "ufs_test_support.h"

namespace zarun {
namespace {

using words_t = std::vector<uint32_t>;
using record_list_t = std::vector<std::pair<uint64_t, words_t>>;

// A record stores just its key and word count, so its words are found by adding up the counts
// before it. With records of 2, 6 and 6 words they start at 0, 2 and 8.
record_list_t records_of(const fs_mstat_t& m) {
  record_list_t out;
  uint64_t at = 0;
  for (const fs_meta_record_t& r : m.records) {
    words_t w;
    for (uint64_t i = 0; i < r.count; ++i) w.push_back(m.words[at + i]);
    at += r.count;
    out.emplace_back(r.key.value(), w);
  }
  return out;
}

// Little-endian byte strings.
void put(std::string& s, size_t at, uint64_t value, size_t bytes) {
  // Grows the string with zeros when needed, so fields can be written in any order and gaps read
  // as zero. Writing a zero as the last field is how the builders below fix a header's size.
  if (s.size() < at + bytes) s.resize(at + bytes, '\0');
  // The lowest byte goes first: 0x1234 in two bytes becomes 34 12.
  for (size_t i = 0; i < bytes; ++i) s[at + i] = char(value >> (8 * i));
}
void put_f32(std::string& s, size_t at, float f) {
  uint32_t bits;
  // Copies the bit pattern; a cast would convert the value, and 1.5 would become 1.
  std::memcpy(&bits, &f, 4);
  put(s, at, bits, 4);
}
uint32_t bits_of(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The casts to uint8_t keep a char above 0x7F from being sign-extended over the other bytes.
// "DXT1" gives 0x31545844.
uint32_t fourcc(const char* c) { return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 | uint32_t(uint8_t(c[3])) << 24; }

// A DDS header (128 bytes) followed by `payload` bytes of pixels.
struct dds_t {
  // 0x1000 says that the pixel-format fields are valid; a test drops it to get a header without a
  // usable format.
  uint32_t flags = 0x1007 | 0x1000;
  uint32_t width = 4, height = 4, mips = 0;
  // 0x4 marks the four-character code as valid, and 0x40 the colour masks.
  uint32_t pf_flags = 0x4, four_cc = fourcc("DXT5");
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  uint32_t caps = 0x1000, caps2 = 0;
  // From 0 up, the code becomes "DX10" whatever four_cc says, and 20 more header bytes move the
  // pixels from offset 128 to 148.
  int dx10_format = -1;  // adds the extension header
  size_t payload = 64;

  std::string bytes() const {
    std::string s = "DDS ";
    // The format's own size fields: 124 is the header without the four magic bytes, and 32 below
    // is the pixel-format block.
    put(s, 4, 124, 4);
    put(s, 8, flags, 4);
    put(s, 12, height, 4);
    put(s, 16, width, 4);
    put(s, 28, mips, 4);
    put(s, 76, 32, 4);
    put(s, 80, pf_flags, 4);
    put(s, 84, dx10_format >= 0 ? fourcc("DX10") : four_cc, 4);
    for (int i = 0; i < 4; ++i) put(s, 92 + 4 * i, masks[i], 4);
    put(s, 108, caps, 4);
    put(s, 112, caps2, 4);
    // Stretches the header to its full 128 bytes before the payload is appended.
    put(s, 124, 0, 4);
    if (dx10_format >= 0) {
      put(s, 128, uint32_t(dx10_format), 4);
      // Ends the extension at byte 148 in the same way.
      put(s, 144, 0, 4);
    }
    s.append(payload, '\x33');
    return s;
  }
};

// A minimal PNG: signature, IHDR, one IDAT of zero rows, IEND.
std::string png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type) {
  const auto chunk = [](const char* type, const std::string& data) {
    std::string c;
    // Reserves the four length bytes; the next line fills them with the highest byte first, as PNG
    // wants.
    put(c, 0, 0, 4);
    for (int i = 0; i < 4; ++i) c[3 - i] = char(data.size() >> (8 * i));
    c += type;
    c += data;
    // The checksum covers type and data but not the length, hence the start at byte 4.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4));
    for (int i = 3; i >= 0; --i) c += char(crc >> (8 * i));
    return c;
  };
  std::string ihdr(13, '\0');
  for (int i = 0; i < 4; ++i) {
    ihdr[3 - i] = char(width >> (8 * i));
    ihdr[7 - i] = char(height >> (8 * i));
  }
  ihdr[8] = char(bit_depth);
  ihdr[9] = char(colour_type);
  // Colour type 6 is RGBA, 2 is RGB and 4 is grey with alpha; the others used here have a single
  // channel.
  const int channels = colour_type == 6 ? 4 : colour_type == 2 ? 3 : colour_type == 4 ? 2 : 1;
  // One filter byte stands before each row. A 3 by 5 grey image of 16 bits has rows of 1 + 6
  // bytes, 35 in total.
  std::string raw(size_t(height) * (1 + size_t(width) * channels * bit_depth / 8), '\0');
  std::string packed(compressBound(uLong(raw.size())), '\0');
  uLongf packed_size = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  // compressBound gave the worst case; the IDAT chunk must hold no more than was really written.
  packed.resize(packed_size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

// An uncompressed 24-bit TGA.
std::string tga(uint16_t width, uint16_t height) {
  std::string s;
  put(s, 0, 0, 2);
  // Type 2 is uncompressed true colour. The last field, at byte 17, completes the 18-byte header
  // that the pixels follow.
  put(s, 2, 2, 1);
  put(s, 12, width, 2);
  put(s, 14, height, 2);
  put(s, 16, 24, 1);
  put(s, 17, 0, 1);
  s.append(size_t(width) * height * 3, '\x7F');
  return s;
}

// A JPEG up to its frame header (8 bits, three components), with one
// Huffman table segment in front whose 16 code counts are `counts`.
std::string jpeg(uint16_t width, uint16_t height, const std::vector<uint8_t>& counts) {
  std::string s = "\xFF\xD8";
  int n = 0;
  for (uint8_t c : counts) n += c;
  s += "\xFF\xC4";
  // The segment length counts its own two bytes, the table number, the 16 counts and one value per
  // code. The 12 codes of the photo below give 31.
  const int length = 2 + 1 + 16 + n;
  s += char(length >> 8);
  s += char(length & 0xFF);
  s += '\x00';  // DC table 0
  for (uint8_t c : counts) s += char(c);
  s.append(size_t(n), '\x01');
  s += "\xFF\xC0";
  // The explicit length is needed because the text begins with a zero byte. 0x0011 is the frame
  // header's 17 bytes: 2 + 1 + 2 + 2 + 1 and three for each of three components.
  s += std::string("\x00\x11\x08", 3);
  s += char(height >> 8);
  s += char(height & 0xFF);
  s += char(width >> 8);
  s += char(width & 0xFF);
  s += std::string("\x03\x01\x11\x00\x02\x11\x00\x03\x11\x00", 10);
  // The end marker follows at once without any scan data, because the metadata needs just the
  // dimensions from the header.
  s += "\xFF\xD9";
  return s;
}

// The values are all different, so a mixed-up field would show. The animation record holds them in
// another order: the 16-bit value, the float at 60, the two halves of the 64-bit value with the
// low one first, the float at 32 and then those at 20, 24 and 28.
std::string zan(uint32_t version) {
  std::string s;
  put(s, 0, version, 4);
  put(s, 6, 0x0006, 2);
  put(s, 12, 0x1122334455667788ull, 8);
  put_f32(s, 20, 1.5f);
  put_f32(s, 24, -2.0f);
  put_f32(s, 28, 3.25f);
  put_f32(s, 32, 10.0f);
  put_f32(s, 60, 4.5f);
  // Makes the file 84 bytes long, which is just enough: the failure test cuts off one byte and the
  // read fails.
  put(s, 80, 0, 4);
  return s;
}

std::string zgo(uint32_t magic) {
  std::string s;
  put(s, 0, magic, 4);
  // Comes back as two words, low half first: 0x12345678 and 0xCAFEF00D.
  put(s, 24, 0xCAFEF00D12345678ull, 8);
  put(s, 108, 0, 4);
  return s;
}

// The whole-file record of an uncompressed file of `size` bytes at offset 0.
std::pair<uint64_t, words_t> whole(uint32_t size) {
  // Word 0 holds the compression, words 1 to 3 the size, which is the same three times here, and
  // the last two the 64-bit file offset with its low half first.
  return {fs_meta_key_whole_file.value(), {0, size, size, size, 0, 0}};
}
std::pair<uint64_t, words_t> image(uint32_t w0, uint32_t w1) { return {fs_meta_key_image.value(), {w0, w1}}; }
std::pair<uint64_t, words_t> pixels(uint32_t kind, uint32_t stored, uint32_t full, uint32_t unpacked, uint32_t offset) {
  // The kind sits above the low four bits, which hold the compression and are 0 for a plain file.
  return {fs_meta_key_pixel_data.value(), {kind << 4, stored, full, unpacked, offset, 0}};
}

using meta_test = test::file_system_test;

TEST_F(meta_test, RecordsByFileFormat) {
  dds_t dxt5;
  dxt5.width = 4096;
  dxt5.height = 2048;
  dxt5.mips = 13;
  // 0x8 is the complex bit and 0x400000 the mipmap bit. The mip count is believed because of them,
  // as flat_cube shows.
  dxt5.caps = 0x1000 | 0x8 | 0x400000;
  dds_t cube = dxt5;
  cube.width = cube.height = 64;
  cube.mips = 0;  // counts as one
  // 0x200 marks a cube map and 0xFC00 its six faces, which appear in the image record as a depth
  // of 6, stored as 5 << 14.
  cube.caps2 = 0x200 | 0xFC00;
  dds_t flat_cube = cube;  // without the complex bit nothing else counts
  flat_cube.caps = 0x1000 | 0x400000;
  flat_cube.mips = 7;
  dds_t dx10;
  dx10.width = 16;
  dx10.height = 8;
  // 0x15B is cut to 0x5B, or 91, which is the format of the masked image below as well.
  dx10.dx10_format = 0x15B;  // the low 8 bits count
  dds_t rgba;
  rgba.pf_flags = 0x41;
  rgba.masks[0] = 0xFF0000, rgba.masks[1] = 0xFF00, rgba.masks[2] = 0xFF, rgba.masks[3] = 0xFF000000;
  const std::string rgba_png = png(256, 256, 8, 6);
  const std::string grey16_png = png(3, 5, 16, 0);
  const std::string grey_mask = png(7, 1, 8, 0);
  const std::string grey_alpha16_png = png(2, 2, 16, 4);
  const std::string rgb_tga = tga(300, 2);
  const std::string photo_jpg = jpeg(641, 200, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  // The records of an image that stb_image probes.
  const auto probed = [](const std::string& bytes, uint32_t w0, uint32_t format, uint32_t unpacked) {
    // The pixel record covers the entire file from offset 0, because the image still has to be
    // decoded. The unpacked size is that of the decoded image: 256 * 256 * 4 = 262144, and an RGB
    // source is counted with four channels too.
    const uint32_t size = uint32_t(bytes.size());
    return record_list_t{image(w0, format << 4), pixels(3, size, size, unpacked, 0), whole(size)};
  };

  // Image words hold sizes minus one. For 4096 by 2048 with 13 mips, word 0 is 0x07FF0FFF, and
  // word 1 is 12 | 78 << 4 = 0x4EC.
  const struct {
    const char* name;
    std::string bytes;
    record_list_t records;
  } cases[] = {
      {"/t.dds", dxt5.bytes(), {image(0x07FF0FFF, 0x000004EC), pixels(1, 64, 0, 64, 128), whole(192)}},
      {"/cube.dds", cube.bytes(), {image(0x003F003F, 78 << 4 | 5 << 14), pixels(1, 64, 0, 64, 128), whole(192)}},
      {"/flat.dds", flat_cube.bytes(), {image(0x003F003F, 78 << 4), pixels(1, 64, 0, 64, 128), whole(192)}},
      {"/dx10.dds", dx10.bytes(), {image(0x0007000F, 0x5B << 4), pixels(1, 64, 0, 64, 148), whole(212)}},
      {"/rgba.dds", rgba.bytes(), {image(0x00030003, 91 << 4), pixels(1, 64, 0, 64, 128), whole(192)}},
      {"/rgba.png", rgba_png, probed(rgba_png, 0x00FF00FF, 29, 262144)},
      {"/grey16.png", grey16_png, probed(grey16_png, 0x00040002, 56, 3 * 5 * 2)},
      {"/grey.mask", grey_mask, probed(grey_mask, 0x00000006, 61, 7)},
      {"/grey_alpha16.png", grey_alpha16_png, probed(grey_alpha16_png, 0x00010001, 35, 2 * 2 * 4)},
      {"/rgb.tga", rgb_tga, probed(rgb_tga, 0x0001012B, 29, 300 * 2 * 4)},
      {"/photo.jpg", photo_jpg, probed(photo_jpg, 0x00C70280, 29, 641 * 200 * 4)},
      {"/a.zan",
       zan(5),
       {{fs_meta_key_animation.value(),
         {6, bits_of(4.5f), 0x55667788, 0x11223344, bits_of(10.0f), bits_of(1.5f), bits_of(-2.0f), bits_of(3.25f)}},
        whole(84)}},
      {"/g.zgo", zgo(0x5A676F15), {{fs_meta_key_geometry.value(), {0x12345678, 0xCAFEF00D}}, whole(112)}},
      {"/other.bin", std::string(1000, 'x'), {whole(1000)}},
      {"/T.DDS", dxt5.bytes(), {whole(192)}},  // endings are case-sensitive
      {"/t.dds.bak", dxt5.bytes(), {whole(192)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(on_disk(c.name), c.bytes);
    test::message_capture_t capture;
    fs_mstat_t m;
    ASSERT_TRUE(device->mstat(&m, c.name));
    // A reader that succeeds has to stay silent, so the capture is created anew for each case.
    EXPECT_TRUE(capture.messages.empty());
    EXPECT_EQ(records_of(m), c.records);
  }
}

TEST_F(meta_test, ReaderFailures) {
  dds_t no_format;
  no_format.flags = 0x7;
  dds_t unknown_code;
  unknown_code.four_cc = fourcc("XYZW");
  dds_t too_many_mips;
  // The count is stored minus one in four bits, so 16 levels fit as 15 and 17 do not.
  too_many_mips.mips = 17;
  too_many_mips.caps = 0x1000 | 0x8 | 0x400000;
  dds_t sixteen_mips = too_many_mips;
  sixteen_mips.mips = 16;
  dds_t short_dx10;
  short_dx10.dx10_format = 28;
  std::string cut_dx10 = short_dx10.bytes();
  // Leaves the 128 bytes of the main header and 12 of the 20 extension bytes, so the first read
  // succeeds and the second one fails.
  cut_dx10.resize(140);
  // Header messages name the file by its place on disk, whereas the others repeat the name given
  // to mstat.
  const std::string root = "<SYSFS>" + folder.path();

  const struct {
    const char* name;
    std::string bytes;
    std::string error;  // empty: success
  } cases[] = {
      {"/nofmt.dds", no_format.bytes(), "[dds] Incompatible image type '/nofmt.dds'"},
      {"/code.dds", unknown_code.bytes(), "[dds] Incompatible image type '/code.dds'"},
      {"/mips.dds", too_many_mips.bytes(), "[dds] Too many mip levels (17) in '/mips.dds'"},
      {"/mips16.dds", sixteen_mips.bytes(), ""},
      {"/short.dds", std::string("DDS ") + std::string(100, '\0'), "[dds] Failed to read header of '" + root + "/short.dds'"},
      {"/cut.dds", cut_dx10, "[dds] Failed to read dx10 header of '" + root + "/cut.dds'"},
      {"/old.zan", zan(4), "[zan] Failed to read header of '" + root + "/old.zan' for metadata"},
      {"/short.zan", zan(5).substr(0, 83), "[zan] Failed to read header of '" + root + "/short.zan' for metadata"},
      {"/bad.zgo", zgo(0x5A676F16), "[zan] Failed to read header of '" + root + "/bad.zgo' for metadata"},
      {"/bad.png", "not an image at all", ""},  // stb_image says no: false without a message
      // A Huffman table of more than 256 codes, which stb_image would build
      // past its arrays, is refused before stb_image sees it.
      {"/tables.jpg", jpeg(8, 8, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 2}), ""},
      {"/huge.pnm", "P6\n2147483648 4\n255\n", ""},  // a width that overflows
      {"/empty.jpg", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_file(on_disk(c.name), c.bytes);
    test::message_capture_t capture;
    fs_mstat_t m;
    const bool ok = device->mstat(&m, c.name);
    // An empty error stands for two outcomes. For the endings decoded by stb_image it means
    // failure without a message, as in /bad.png, and for the rest it means success, as in
    // /mips16.dds.
    const bool silent_failure = c.error.empty() && (std::strstr(c.name, ".png") || std::strstr(c.name, ".jpg") ||
                                                    std::strstr(c.name, ".pnm"));
    EXPECT_EQ(ok, c.error.empty() && !silent_failure);
    if (c.error.empty()) {
      EXPECT_TRUE(capture.messages.empty());
    } else {
      // A short read is also reported by the file itself.
      ASSERT_FALSE(capture.messages.empty());
      EXPECT_EQ(capture.messages.back(), (test::captured_message_t{msg_level_error, c.error}));
      // No whole-file record after a failed reader.
      EXPECT_EQ(fs_meta_get(nullptr, fs_meta_key_whole_file, &m), -1);
    }
  }
  fs_mstat_t m;
  EXPECT_FALSE(device->mstat(&m, "/missing.dds"));
}

TEST_F(meta_test, CompressedAndOffsetFilesDescribeTheirPlace) {
  dds_t dds;
  const std::string bytes = dds.bytes();
  test::write_file(on_disk("/c.dds"), bytes);
  auto_ptr_t<file_t> file = device->open("/c.dds", fs_open_mode_t::read_only);
  ASSERT_TRUE(file);
  fs_mstat_t m;
  // The offset is wider than 32 bits on purpose: 0x123456789 has to be split into 0x23456789 and
  // 1.
  ASSERT_TRUE(fs_meta_read(&m, file.get(), 0x123456789ull, fs_compression_zstd));
  const uint32_t size = uint32_t(bytes.size());
  // Pixels inside a compressed file have no offset of their own, so the record gives the place and
  // size of the whole file and puts the 128 header bytes to skip into word 0: 128 << 8 | 1 << 4 |
  // 4 = 0x8014.
  EXPECT_EQ(records_of(m), (record_list_t{image(0x00030003, 78 << 4),
                                          {fs_meta_key_pixel_data.value(), {128 << 8 | 1 << 4 | 4, size, 0, size, 0x23456789, 1}},
                                          {fs_meta_key_whole_file.value(), {4, size, size, size, 0x23456789, 1}}}));

  // The first call left the position behind the header, and fs_meta_read reads on from wherever
  // the file stands.
  file->position = 0;
  fs_mstat_t plain;
  ASSERT_TRUE(fs_meta_read(&plain, file.get(), 1000, fs_compression_none));
  // In a plain file the pixels can be addressed directly: 1000 + 128 = 1128, with 192 - 128 = 64
  // bytes.
  EXPECT_EQ(records_of(plain)[1], pixels(1, size - 128, 0, size - 128, 1128));
}

// A binary texture object: the 40-byte header and the first map's name.
struct tobj_t {
  uint8_t map_type = 2;
  uint8_t filter_1 = 0, filter_2 = 0, mip = 3;
  // Signed, so that a test can store -1 and find it as -1 in the error message.
  int8_t address[3] = {0, 0, 0};
  uint8_t no_anisotropy = 0, colour_space = 0;
  std::string map = "/textures/a.dds";
  // A different value makes the file claim a length that its map name does not have.
  uint64_t name_length = UINT64_MAX;  // the map's length unless set

  std::string bytes() const {
    // Filled with 0x55 and not zero, so that a reader taking a field from the wrong offset gets a
    // value that stands out.
    std::string s(40, '\x55');
    s[24] = char(map_type);
    s[26] = char(filter_1);
    s[27] = char(filter_2);
    s[28] = char(mip);
    for (int i = 0; i < 3; ++i) s[30 + i] = char(address[i]);
    s[35] = char(no_anisotropy);
    s[38] = char(colour_space);
    // The 64-bit length lies at 40 and the name follows at 48 without a terminator.
    put(s, 40, name_length == UINT64_MAX ? map.size() : name_length, 8);
    s += map;
    return s;
  }
};

// The maps of binary texture objects are found through the unified file
// system: the test folder is mounted into its top layer.
class tobj_meta_test : public test::file_system_test {
 protected:
  void mount() {
    // Mounting is left to the tests, because one case needs the map to be out of reach. Further
    // calls do nothing, so a loop may call this for each case.
    if (mounted_) return;
    layer().mount(device, 0);
    mounted_ = true;
  }
  void TearDown() override {
    // The layer refers to the device, so it has to let go of it before the base class tears the
    // fixture down.
    if (mounted_) layer().unmount(device);
    file_system_test::TearDown();
  }
  static ufs_device_t& layer() { return static_cast<ufs_device_t&>(*fs_device_table[0]); }

 private:
  bool mounted_ = false;
};

TEST_F(tobj_meta_test, ImageAndSamplerComeFromTheMap) {
  dds_t dxt5;
  dxt5.width = 512;
  dxt5.height = 256;
  dxt5.mips = 10;
  dxt5.caps = 0x1000 | 0x8 | 0x400000;
  test::write_file(on_disk("/textures/a.dds"), dxt5.bytes());
  dds_t rgba;
  rgba.pf_flags = 0x41;
  // Red in the lowest byte gives format 29, whose linear form is the 28 expected below; the masks
  // of the earlier test gave 91.
  rgba.masks[0] = 0xFF, rgba.masks[1] = 0xFF00, rgba.masks[2] = 0xFF0000, rgba.masks[3] = 0xFF000000;
  test::write_file(on_disk("/textures/rgba.dds"), rgba.bytes());
  mount();

  // Colour space 0 leaves format 78 alone, while 1 turns it into its linear partner 77.
  tobj_t plain;  // sRGB colour space keeps the format
  plain.filter_1 = 1;
  plain.mip = 0;
  plain.address[0] = 1, plain.address[1] = 4, plain.address[2] = 3;
  plain.no_anisotropy = 1;
  tobj_t cube;  // a linear cube map
  cube.map_type = 5;
  cube.filter_2 = 7;
  cube.mip = 2;
  cube.address[0] = 0, cube.address[1] = 5, cube.address[2] = 6;
  cube.colour_space = 1;
  tobj_t linear_rgba;
  linear_rgba.map = "/textures/rgba.dds";
  linear_rgba.colour_space = 1;
  linear_rgba.address[0] = 2;
  // Differs from plain in the mip filter alone, so just the two bits from bit 2 may change: mode 0
  // gives 0 and mode 3 gives 1.
  tobj_t other_mip = plain;
  other_mip.mip = 3;

  // The map is 512 by 256, and both sizes are stored minus one, with the height in the upper half.
  const uint32_t dxt5_w0 = 255 << 16 | 511;
  // The sampler word has the filter at bit 0, the mip filter at bit 2, the three address modes at
  // bits 4, 7 and 10 and no_anisotropy at bit 13. For plain, the modes 1, 4 and 3 become 2, 1 and
  // 3, and the word is 1 + 32 + 128 + 3072 + 8192 = 11425.
  const struct {
    const char* name;
    tobj_t tobj;
    uint32_t image_w1;
    uint32_t sampler;
  } cases[] = {
      {"/plain.tobj", plain, 9 | 78 << 4, 1 | 0 << 2 | 2 << 4 | 1 << 7 | 3 << 10 | 1 << 13},
      {"/cube.tobj", cube, 9 | 77 << 4 | 1 << 12 | 5 << 14, 2 | 2 << 2 | 0 << 4 | 1 << 7 | 1 << 10},
      {"/rgba.tobj", linear_rgba, 28 << 4, 1 << 2 | 2 << 4},
      {"/mip.tobj", other_mip, 9 | 78 << 4, 1 | 1 << 2 | 2 << 4 | 1 << 7 | 3 << 10 | 1 << 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.tobj.bytes();
    test::write_file(on_disk(c.name), bytes);
    test::message_capture_t capture;
    fs_mstat_t m;
    ASSERT_TRUE(device->mstat(&m, c.name));
    EXPECT_TRUE(capture.messages.empty());
    const uint32_t w0 = c.tobj.map == "/textures/a.dds" ? dxt5_w0 : 0x00030003;
    // The image record describes the map, but the whole-file record describes the .tobj file
    // itself, so its size comes from the bytes written here.
    EXPECT_EQ(records_of(m), (record_list_t{image(w0, c.image_w1),
                                            {fs_meta_key_sampler.value(), {c.sampler}},
                                            whole(uint32_t(bytes.size()))}));
  }
}

TEST_F(tobj_meta_test, Failures) {
  test::write_file(on_disk("/textures/a.dds"), dds_t().bytes());
  test::write_file(on_disk("/textures/plain.bin"), "not an image");
  tobj_t good;
  tobj_t long_name;
  // 300 characters, which is more than a map name may have. The next one has 255, gets past that
  // check and fails later because no such map exists.
  long_name.map = "/" + std::string(299, 'n');
  tobj_t longest;  // 255 bytes fit, and are looked for
  longest.map = "/" + std::string(254, 'n');
  tobj_t huge_length;
  huge_length.name_length = 0xFFFFFFFF;
  tobj_t cut_name;
  // The file has just the 15 characters of the default name after the length, so reading 40 comes
  // up short.
  cut_name.name_length = 40;
  tobj_t not_an_image;
  // This map exists and has metadata, but no image record, which leads to a different message than
  // a missing map.
  not_an_image.map = "/textures/plain.bin";
  tobj_t missing_map;
  missing_map.map = "/textures/b.dds";
  tobj_t bad_u, bad_w;
  // The modes 0 to 6 are used by the test above; 7 and -1 lie just outside on either side.
  bad_u.address[0] = 7;
  bad_w.address[2] = -1;
  const std::string root = "<SYSFS>" + folder.path();

  const struct {
    const char* name;
    std::string bytes;
    bool mounted;
    std::string error;
  } cases[] = {
      {"/unmounted.tobj", good.bytes(), false, "[tobj] Failed to retrieve metadata from file '/unmounted.tobj'."},
      {"/short.tobj", good.bytes().substr(0, 39), true,
       "[tobj] Failed to read header of '" + root + "/short.tobj' for metadata"},
      {"/long.tobj", long_name.bytes(), true, "[tobj] Failed reading map name from file '/long.tobj'."},
      {"/longest.tobj", longest.bytes(), true, "[tobj] Failed to retrieve metadata from file '/longest.tobj'."},
      {"/huge.tobj", huge_length.bytes(), true, "[tobj] Failed reading map name from file '/huge.tobj'."},
      {"/cut.tobj", cut_name.bytes(), true, "[tobj] Failed reading map name from file '/cut.tobj'."},
      {"/nolength.tobj", good.bytes().substr(0, 44), true, "[tobj] Failed reading map name from file '/nolength.tobj'."},
      {"/plain.tobj", not_an_image.bytes(), true, "[tobj] Failed to decode image from file '/plain.tobj'."},
      {"/missing.tobj", missing_map.bytes(), true, "[tobj] Failed to retrieve metadata from file '/missing.tobj'."},
      {"/bad_u.tobj", bad_u.bytes(), true, "[tobj] Failed to convert TOBJ address mode 7 in '/bad_u.tobj'."},
      {"/bad_w.tobj", bad_w.bytes(), true, "[tobj] Failed to convert TOBJ address mode -1 in '/bad_w.tobj'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mount lasts until TearDown, so the unmounted case has to stay first in the table.
    if (c.mounted) mount();
    test::write_file(on_disk(c.name), c.bytes);
    test::message_capture_t capture;
    fs_mstat_t m;
    EXPECT_FALSE(device->mstat(&m, c.name));
    ASSERT_FALSE(capture.messages.empty());
    EXPECT_EQ(capture.messages.back(), (test::captured_message_t{msg_level_error, c.error}));
    // The bad address modes are found after the map was read, so the image record must be held
    // back until the sampler is known to be valid.
    EXPECT_EQ(m.records.size(), 0u);  // nothing appended, not even for a bad address mode
  }
}

TEST(DdsLegacyFormat, MasksAndCodes) {
  // With 0x4 set the code decides and the masks are not consulted. Otherwise the masks must match
  // a known layout as a whole, with the alpha mask counting when the alpha flag is set; 0 means
  // that no format was found.
  const struct {
    uint32_t flags, pf_flags, four_cc, red, green, blue, alpha;
    uint8_t format;
  } cases[] = {
      {0x1000, 0x4, fourcc("DXT1"), 0, 0, 0, 0, 72},
      {0x1000, 0x4, fourcc("DXT3"), 0, 0, 0, 0, 75},
      {0x1000, 0x4, fourcc("DXT5"), 0, 0, 0, 0, 78},
      {0x1000, 0x4, fourcc("ATI1"), 0, 0, 0, 0, 80},
      {0x1000, 0x4, fourcc("ATI2"), 0, 0, 0, 0, 83},
      {0x1000, 0x4, 111, 0, 0, 0, 0, 54},
      {0x1000, 0x4, 112, 0, 0, 0, 0, 34},
      {0x1000, 0x4, 113, 0, 0, 0, 0, 10},
      {0x1000, 0x4, 114, 0, 0, 0, 0, 41},
      {0x1000, 0x4, 115, 0, 0, 0, 0, 16},
      {0x1000, 0x4, 116, 0, 0, 0, 0, 2},
      {0x1000, 0x4, 117, 0, 0, 0, 0, 0},
      {0x1000, 0x4 | 0x40, fourcc("XXXX"), 0xFF0000, 0xFF00, 0xFF, 0, 0},  // a code decides alone
      {0x1000, 0x41, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 91},
      {0x1000, 0x41, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 29},
      {0x1000, 0x41, 0, 0xFF800000, 0x7FC000, 0x3FE0, 0x1F, 67},
      {0x1000, 0x41, 0, 0xFF0000, 0xFF00, 0xFF, 0, 0},  // alpha flag without the alpha mask
      {0x1000, 0x40, 0, 0xFF0000, 0xFF00, 0xFF, 0, 203},
      {0x1000, 0x40, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 203},  // no alpha flag: the alpha mask is ignored
      {0x1000, 0x40, 0, 0xFF, 0xFF00, 0xFF0000, 0, 202},
      {0x1000, 0x40, 0, 0xFFFF, 0xFFFF0000, 0, 0, 35},
      {0x1000, 0x40, 0, 0xF800, 0x7E0, 0x1F, 0, 0},
      {0x1000, 0x2, 0, 0, 0, 0, 0xFF, 61},
      {0x1000, 0x2, 0, 0, 0, 0, 0xF0, 0},
      {0x1000, 0x0, 0, 0, 0, 0, 0xFF, 0},
      {0x0007, 0x4, fourcc("DXT5"), 0, 0, 0, 0, 0},  // no pixel-format flag
  };
  for (const auto& c : cases) {
    dds_t d;
    d.flags = c.flags;
    d.pf_flags = c.pf_flags;
    d.four_cc = c.four_cc;
    d.masks[0] = c.red, d.masks[1] = c.green, d.masks[2] = c.blue, d.masks[3] = c.alpha;
    const std::string h = d.bytes();
    // The function takes the file from its first byte, magic included, so the field offsets are
    // those used in dds_t.
    EXPECT_EQ(dds_legacy_format(reinterpret_cast<const uint8_t*>(h.data())), c.format)
        << std::hex << c.pf_flags << " " << c.four_cc << " " << c.red << " " << c.alpha;
  }
}

TEST(FsMeta, AppendAndGet) {
  fs_mstat_t m;
  const uint32_t six[6] = {1, 2, 3, 4, 5, 6};
  const uint32_t two[2] = {7, 8};
  const uint32_t one[1] = {9};
  fs_meta_append(&m, fs_meta_key_whole_file, 6, six);
  fs_meta_append(&m, fs_meta_key_image, 2, two);
  // A record without words is legal and needs no source pointer. Looking it up gives 0, which
  // differs from the -1 of a key that is absent.
  fs_meta_append(&m, fs_meta_key_geometry, 0, nullptr);
  fs_meta_append(&m, fs_meta_key_sampler, 1, one);
  // With a null target the call only reports the word count.
  EXPECT_EQ(fs_meta_get(nullptr, fs_meta_key_whole_file, &m), 6);
  EXPECT_EQ(fs_meta_get(nullptr, fs_meta_key_geometry, &m), 0);
  EXPECT_EQ(fs_meta_get(nullptr, fs_meta_key_animation, &m), -1);
  uint32_t out[2] = {0, 0};
  // Six words do not fit the array of two, so the answer is -1 although the record exists.
  EXPECT_EQ(fs_meta_get(out, fs_meta_key_whole_file, &m), -1);
  EXPECT_EQ(fs_meta_get(out, fs_meta_key_image, &m), 2);
  EXPECT_EQ(out[0], 7u);
  EXPECT_EQ(out[1], 8u);
  EXPECT_EQ(fs_meta_get(out, fs_meta_key_sampler, &m), 1);
  EXPECT_EQ(out[0], 9u);
  EXPECT_EQ(fs_meta_get(out, fs_meta_key_pixel_data, &m), -1);
}

TEST(FsMeta, ImagePackingRoundTrips) {
  fs_image_desc_t d;
  d.format = 202;
  d.kind = 1;
  // The largest width that fits: minus one it is 0xFFFF and fills its 16 bits.
  d.width = 65536;
  d.height = 3;
  d.depth = 6;
  d.mip_levels = 16;
  // Stored as an exponent: 8 becomes 3 at bit 20 and unpacks to 8 again.
  d.a = 8;
  d.b = 0;
  fs_mstat_t m;
  fs_meta_append_image(&m, fs_meta_key_image, d);
  uint32_t w[2];
  ASSERT_EQ(fs_meta_get(w, fs_meta_key_image, &m), 2);
  EXPECT_EQ(w[0], 0x0002FFFFu);
  // Levels 16 and depth 6 are stored as 15 and 5, the format starts at bit 4 and the kind at bit
  // 12.
  EXPECT_EQ(w[1], 15u | 202u << 4 | 1u << 12 | 5u << 14 | 3u << 20);
  const fs_image_desc_t back = fs_meta_unpack_image(w);
  EXPECT_EQ(back.format, 202);
  EXPECT_EQ(back.kind, 1u);
  EXPECT_EQ(back.width, 65536u);
  EXPECT_EQ(back.height, 3u);
  EXPECT_EQ(back.depth, 6u);
  EXPECT_EQ(back.mip_levels, 16u);
  EXPECT_EQ(back.a, 8u);
  // The 0 from above does not survive: it sets no bits, and an exponent of 0 unpacks to 1.
  EXPECT_EQ(back.b, 1u);
}

void overfill_words() {
  fs_mstat_t m;
  const uint32_t words[16] = {};
  // 12 and 5 make 17 words in two records, so the word buffer overflows while there is still room
  // for records.
  fs_meta_append(&m, fs_meta_key_whole_file, 12, words);
  fs_meta_append(&m, fs_meta_key_image, 5, words);
}

void overfill_records() {
  fs_mstat_t m;
  // The opposite case: nine empty records use no words at all, so it is the number of records that
  // goes past its limit.
  for (int i = 0; i < 9; ++i) fs_meta_append(&m, fs_meta_key_geometry, 0, nullptr);
}

TEST(FsMetaDeathTest, MoreThanTheBufferHoldsIsFatal) {
  // Each statement runs in a fresh child process, so the fatal error ends that child and the
  // second check can still run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(overfill_words(), "qvcore/ufs/fs_meta\\([0-9]+\\): .*fs_meta_append.*: Meta data buffer too small!");
  EXPECT_DEATH(overfill_records(), "Meta data buffer too small!");
}

}  // namespace
}  // namespace zarun

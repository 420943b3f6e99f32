// wgm2zgo end to end: its command line and messages, the output and
// dependency file of a plain and of a skinned geometry, the skeleton's path
// and hash, and the order of the rework passes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_install.h"

namespace zarun::test {
namespace {

// Runs the installed converter as a program and compares its exit code, both output streams and
// the files it leaves with exact expected text or bytes. Small helpers write geometry and skeleton
// sources as text, so a test controls the counts, indices and paths in them. The fixture owns the
// install that holds the sources, the cache and the dependency files. A test writes its sources
// first, runs the program with paths that start at the project's root, then reads back what was
// written. Cases in one table share an install, so what one leaves in the cache is there for the
// next.
const char usage[] =
    "Usage: wgm2zgo <input-file.wgm> [OPTIONS]\r\n\r\n"
    "  -discard_bad_triangles\r\n"
    "\t\tdetect and discard bad (zero area) triangles from the geometry data.\r\n"
    "\t\tUse (usually) for old data that avoided bad triangle detection at export.\r\n"
    "  -merge_part_pieces\r\n"
    "\t\t!HIGHLY EXPERIMENTAL! - merge pieces using the same material within part.\r\n"
    "\t\tUse in cases when the geometry was unnecessarily split into many pieces when authored.\r\n"
    "  -tangent\r\n"
    "\t\tenable export of the tangent vectors to the geometry data.\r\n"
    "  -verbose\r\n"
    "\t\tprovide detailed geometry optimization report.\r\n"
    "\r\n";

// Sixteen numbers of a 4x4 matrix, ready to splice into a skeleton's Matrix field. An identity
// reads the same by rows and by columns, so the order of the elements does not matter.
const char identity[] = "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0";

std::string header(uint32_t version, const char* type) {
  return "Header { FormatVersion: " + std::to_string(version) + " Source: \"hand\" Type: \"" + type +
         "\" Name: \"t\" }\n";
}

// One triangle piece per entry of `pieces` (its corner positions), all of
// material 0 in one part; with `skeleton`, every piece is skinned to bone
// "root" through piece skins.
std::string geometry(const std::vector<std::vector<std::string>>& pieces, const char* skeleton = nullptr) {
  // Global states the totals ahead of the pieces, so the vertices are summed first. Three pieces
  // of three corners give VertexCount 9 and TriangleCount 3, as a piece has one triangle however
  // many corners it lists.
  uint32_t vertices = 0;
  for (const auto& p : pieces) vertices += static_cast<uint32_t>(p.size());
  const uint32_t count = static_cast<uint32_t>(pieces.size());
  // Without a skeleton the bone count is 0 and the name is empty, but PieceSkinCount is left out
  // altogether, not written as 0.
  std::string text = header(5, "geometry") + "Global { VertexCount: " + std::to_string(vertices) +
                     " TriangleCount: " + std::to_string(count) + " MaterialCount: 1 PieceCount: " +
                     std::to_string(count) + " PartCount: 1 BoneCount: " + (skeleton ? "1" : "0") +
                     " LocatorCount: 0 Skeleton: \"" + (skeleton ? skeleton : "") + "\"" +
                     (skeleton ? " PieceSkinCount: " + std::to_string(count) : std::string()) + " }\n" +
                     "Material { Alias: \"stone\" Effect: \"zolk.dif\" }\n";
  std::string listed;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& corners = pieces[i];
    const std::string n = std::to_string(corners.size());
    // The last test finds pieces by the exact text "Piece { Index: 0 " and overwrites the digit at
    // offset 15, so wording and spacing here must change together with that test.
    text += "Piece { Index: " + std::to_string(i) + " Material: 0 VertexCount: " + n +
            " TriangleCount: 1 StreamCount: 3\n  Stream { Format: FLOAT3 Tag: \"_POSITION\"";
    for (size_t v = 0; v < corners.size(); ++v) text += " " + std::to_string(v) + " ( " + corners[v] + " )";
    text += " }\n  Stream { Format: FLOAT3 Tag: \"_NORMAL\"";
    for (size_t v = 0; v < corners.size(); ++v) text += " " + std::to_string(v) + " ( 0.0 1.0 0.0 )";
    text += " }\n  Stream { Format: FLOAT4 Tag: \"_RGBA\"";
    for (size_t v = 0; v < corners.size(); ++v) text += " " + std::to_string(v) + " ( 1.0 1.0 1.0 1.0 )";
    // The triangle refers to corners 0, 1 and 2, so an entry of pieces must have at least three.
    text += " }\n  Triangles { 0 ( 0 1 2 ) }\n}\n";
    // The space comes first so that the list can follow "Pieces:" directly; three pieces give
    // "Pieces: 0 1 2".
    listed += " " + std::to_string(i);
  }
  text += "Part { Name: \"body\" PieceCount: " + std::to_string(count) + " LocatorCount: 0 Pieces:" + listed +
          " Locators: }\n";
  // A plain geometry ends here, in step with the BoneCount of 0 and the absent PieceSkinCount
  // above.
  if (skeleton == nullptr) return text;
  text += "Bones { 0 ( \"root\" ) }\n";
  for (uint32_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(pieces[i].size());
    // One item at the origin is tied to bone 0 with weight 1.0 and then lists the whole piece:
    // three corners end in "VertexIndices: 3 0 1 2". The count n appears twice, as the stream's
    // total and as the item's own, and the two agree because there is a single item.
    text += "PieceSkin { Piece: " + std::to_string(i) +
            " StreamCount: 1\n PieceSkinStream { Format: FLOAT3 Tag: \"_POSITION\" ItemCount: 1 TotalWeightCount: 1 "
            "TotalVertexIndexCount: " +
            n + "\n  0 ( ( 0.0 0.0 0.0 ) Weights: 1 0 1.0 VertexIndices: " + n;
    for (size_t v = 0; v < pieces[i].size(); ++v) text += " " + std::to_string(v);
    text += " ) } }\n";
  }
  return text;
}

// Base 2 and height 1 in the plane y = 0 give an area of 1, so this is not one of the zero area
// triangles that the discard pass removes.
const std::vector<std::string> triangle = {"0.0 0.0 0.0", "2.0 0.0 0.0", "1.0 0.0 1.0"};

// The bone has the name that geometry() puts in its Bones paragraph, so the two must be changed
// together. Its empty Parent means it hangs from no other bone.
std::string skeleton_text() {
  return header(1, "skeleton") + "Global { BoneCount: 1 }\nBones {\n 0 ( Name: \"root\" Parent: \"\" Matrix: ( " +
         identity + " ) )\n}\n";
}

// Makes a mismatch in binary output readable. A byte becomes two digits and a space, 0x6F giving
// "6F ", so expected strings must end with a space too.
std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned matters: a byte from 0x80 up would be negative as a signed char, and the shifted
  // value would index in front of the digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// GoogleTest constructs a new fixture object for each test, so a test has its own install object
// and may reuse a path such as /m/a.wgm without meeting another test's object.
class wgm2zgo_test : public ::testing::Test {
 protected:
  wgm2zgo_test() { install.add_program("wgm2zgo"); }
  program_run_t wgm2zgo(const std::vector<std::string>& arguments) const { return install.run("wgm2zgo", arguments); }
  // How messages name a file of the project: its location text.
  std::string location(const std::string& path) const { return "<" + install.root() + "/proj | >" + path; }
  program_install_t install;
};

// Pins which stream gets what: the usage goes to stdout and the error to stderr. The exit code is
// 1 for a refused command line, otherwise the number of inputs that failed.
TEST_F(wgm2zgo_test, command_line_and_input_failures) {
  write_file(install.source("/m/a.wgm"), geometry({triangle}));
  // The file is really written, so the refusal of the upper-case extension comes from the check of
  // the name and not from a failed open.
  write_file(install.source("/m/a.WGM"), geometry({triangle}));
  write_file(install.source("/m/bad.wgm"), header(5, "geometry") + "Global { }\n");
  // Its skeleton is never written. The bare name body.wsk is looked up in the geometry's own
  // folder, hence /m/car/body.wsk in the expected message.
  write_file(install.source("/m/car/body.wgm"), geometry({triangle}, "body.wsk"));
  // The second line of an open failure: the first names the file, this one gives the system's
  // reason.
  const std::string no_file = error_line("[fs] Reason: No such file or directory");
  struct case_t {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::string err;  // the whole of stderr, or with `after_reader` its end
    int exit_code;
    bool after_reader = false;  // the reader's own message comes first
  } cases[] = {
      {"nothing", {}, usage, error_line("wgm2zgo: Not enough parameters."), 1},
      {"version", {"-V"}, "version:3\r\n", "", 0},
      {"root without input", {"-root", "proj"}, usage, error_line("wgm2zgo: Missing input file."), 1},
      {"no root", {"/m/a.wgm"}, "", error_line("missing root parameter") + error_line("failed to determine root directory"), 1},
      {"other extension", {"/m/a.WGM", "-root", "proj"}, "",
       error_line("/m/a.WGM: invalid filename (should end with '.wgm')"), 1},
      {"missing input", {"/m/none.wgm", "-root", "proj"}, "", error_line("/m/none.wgm: Failed to open") + no_file, 1},
      {"unparsable input", {"/m/bad.wgm", "-root", "proj"}, "", error_line("cannot parse /m/bad.wgm"), 1, true},
      {"skeleton missing", {"/m/car/body.wgm", "-root", "proj"}, "",
       error_line("/m/car/body.wsk: failed to open") + no_file, 1},
      {"three inputs, two bad", {"/m/none.wgm", "/m/a.wgm", "/m/bad.wgm", "-root", "proj"}, "",
       error_line("cannot parse /m/bad.wgm"), 2, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    const program_run_t run = wgm2zgo(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    if (c.after_reader) {
      // Guards the subtraction below, which would wrap round if stderr were shorter than the
      // expected end. The comparison is strict because the reader must have said something first.
      // With three inputs the end is still bad.wgm's error, as that file is the last argument.
      ASSERT_GT(run.err.size(), c.err.size());
      EXPECT_EQ(run.err.substr(run.err.size() - c.err.size()), c.err);
      EXPECT_NE(run.err.find("/m/bad.wgm:2: syntax error"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
  EXPECT_FALSE(exists(install.cache("/m/bad.zgo")));
  // The case with three inputs is the one that gives a.wgm a root, so this output shows that a
  // good input between two failing ones is still converted.
  EXPECT_TRUE(exists(install.cache("/m/a.zgo")));
}

// The source is a stored fixture and the whole output is pinned, so a change in the layout of the
// compiled file shows here even where the other tests look at a few bytes.
TEST_F(wgm2zgo_test, plain_geometry_output_and_dependencies) {
  write_file(install.source("/m/tri.wgm"), read_file(std::string(ZARUN_TEST_FIXTURES_DIR) + "/wgm2zgo/tri.wgm"));
  const program_run_t run = wgm2zgo({"/m/tri.wgm", "-root", "proj"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // First the converter's version, the same text that -V prints, then one line for each source.
  // With no skeleton named, the geometry is the single source.
  EXPECT_EQ(read_file(install.dep("/m/tri.zgo")), "version:3\r\n/m/tri.wgm\r\n");
  // The builder's bytes of this triangle, with a skeleton hash of 0.
  const std::string expected =
      "15 6F 67 5A 01 00 00 00 01 00 00 00 00 00 00 00 "
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
      "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F "
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 "
      "00 00 00 00 00 00 80 3F 70 00 00 00 70 00 00 00 "
      "88 00 00 00 88 00 00 00 EC 00 00 00 00 00 00 00 "
      "EC 00 00 00 6C 00 00 00 58 01 00 00 08 00 00 00 "
      "C2 A0 1D 00 00 00 00 00 01 00 00 00 00 00 00 00 "
      "00 00 00 00 00 00 00 00 03 00 00 00 03 00 00 00 "
      "F0 FF FF FF 01 00 00 00 00 00 00 00 00 00 80 3F "
      "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 00 00 "
      "00 00 00 00 00 00 00 00 00 00 00 40 00 00 00 00 "
      "00 00 80 3F 24 00 00 00 EC 00 00 00 F8 00 00 00 "
      "08 01 00 00 04 01 00 00 FF FF FF FF FF FF FF FF "
      "FF FF FF FF FF FF FF FF 58 01 00 00 00 00 00 00 "
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F "
      "00 00 00 00 80 40 00 FF 00 00 00 00 00 00 00 00 "
      "00 00 00 40 00 00 00 00 00 00 00 00 00 00 00 00 "
      "00 00 80 3F 00 00 00 00 FF 7F 00 80 00 00 80 3F "
      "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 80 3F "
      "00 00 00 00 00 00 80 3F 00 00 00 00 00 00 00 00 "
      "00 00 00 3F 00 00 80 3F 00 00 01 00 02 00 00 00 ";
  EXPECT_EQ(hex(read_file(install.cache("/m/tri.zgo"))), expected);
}

// The skeleton's name is appended to the geometry's folder and the result is used in two forms: as
// it stands in the dependency file, collapsed for the hash. /models/car/ with ../skel/body.wsk is
// hashed as /models/skel/body.wsk, so the hash does not depend on the folder the name was written
// from.
TEST_F(wgm2zgo_test, skeleton_path_hash_and_dependency) {
  struct case_t {
    const char* name;
    const char* input;
    const char* skeleton_text;  // as the geometry names it
    const char* skeleton_file;  // where it is
    // Low byte first, so a hash ending in 69ac starts with AC 69 here.
    std::string hash;           // header bytes 24-31
    std::string err;
  } cases[] = {
      // city_hash64("/models/skel/body.wsk") = 0xc443d94c4ca069ac
      {"parent reference", "/models/car/body.wgm", "../skel/body.wsk", "/models/skel/body.wsk",
       "AC 69 A0 4C 4C D9 43 C4 ", ""},
      // A folder whose name begins with two dots is no parent reference to
      // the file system, but the hash's collapse cannot resolve it.
      {"path beginning with /..", "/a.wgm", "..skel/body.wsk", "/..skel/body.wsk", "00 00 00 00 00 00 00 00 ",
       error_line("[wsk] Error computing skeleton hash! (/..skel/body.wsk)")},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(install.source(c.input), geometry({triangle}, c.skeleton_text));
    write_file(install.source(c.skeleton_file), skeleton_text());
    const program_run_t run = wgm2zgo({c.input, "-root", "proj"});
    // Success is expected in both cases: a path that cannot be hashed is reported on stderr, but
    // the geometry is converted with a hash of zero.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, c.err);
    std::string output = c.input;
    output.replace(output.size() - 4, 4, ".zgo");
    std::string folder = c.input;
    // Keeps the last slash: /models/car/body.wgm leaves /models/car/, and /a.wgm leaves just the
    // slash.
    folder.erase(folder.rfind('/') + 1);
    EXPECT_EQ(read_file(install.dep(output)),
              std::string("version:3\r\n") + c.input + "\r\n" + folder + c.skeleton_text + "\r\n");
    const std::string zgo = read_file(install.cache(output));
    // Offset 24 plus 8 bytes needs 32. On a shorter file substr would return fewer bytes or throw,
    // so the case stops here.
    ASSERT_GE(zgo.size(), 32u);
    EXPECT_EQ(hex(zgo.substr(24, 8)), c.hash);
  }
}

// The limit applies to folder and name together, as neither part (202 and 56 bytes) passes 255 by
// itself. The skeleton is not on disk, yet no failed open is expected, so the length is judged
// before the file is opened. The message names the geometry, which is where the name has to be
// shortened.
TEST_F(wgm2zgo_test, a_skeleton_path_of_256_bytes_is_refused) {
  const std::string folder = "/" + std::string(200, 'f') + "/";
  const std::string skeleton = std::string(56, 's');  // 202 + 56 = 258 bytes
  write_file(install.source(folder + "a.wgm"), geometry({triangle}, skeleton.c_str()));
  const program_run_t run = wgm2zgo({folder + "a.wgm", "-root", "proj"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, error_line(folder + "a.wgm: skeleton path is longer than 255 bytes"));
}

// The order shows in the reports and in the bytes, so both are compared over two opposite option
// orders. With the merge ahead of the discard, pieces 0 and 1 could no longer be reported apart.
TEST_F(wgm2zgo_test, passes_run_in_a_fixed_order_whatever_the_options_order) {
  // Pieces 0 and 1 join; piece 1's triangle has no area; piece 0's first
  // two corners are equal.
  const std::string text = geometry({{"0.0 0.0 0.0", "0.0 0.0 0.0", "1.0 0.0 1.0"},
                                     {"0.0 0.0 0.0", "1.0 0.0 0.0", "2.0 0.0 0.0"},
                                     {"0.0 0.0 0.0", "2.0 0.0 0.0", "1.0 0.0 1.0"}});
  write_file(install.source("/m/p.wgm"), text);
  // Discard first (it names piece 1 by its index field), merge, then the
  // cache pass (its reports name the list position after the merge).
  const std::string name = "[wgm2zgo] " + location("/m/p.wgm");
  // Discarding takes away triangles but not their vertices, so the merged piece still has 3 + 3 +
  // 3 = 9. The cache pass then drops the 6 that belonged to the two removed triangles and keeps
  // the 3 of the one that is left.
  const std::string expected =
      name + ": removed 1 degenerated triangles from piece 0\r\n" + name +
      ": removed 1 degenerated triangles from piece 1\r\n" + name +
      ": reduced number of vertices by 6 from 9 to 3 in piece 0 using material 'stone' with effect 'zolk.dif'\r\n";
  // Keeps the first run's bytes, because the second run writes to the same cache file. In the
  // first round the output is compared with itself; the second round is the one that tests
  // something.
  std::string first_output;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-discard_bad_triangles", "-merge_part_pieces", "-optimize_for_vertex_cache"},
        std::vector<std::string>{"-optimize_for_vertex_cache", "-merge_part_pieces", "-discard_bad_triangles"}}) {
    std::vector<std::string> arguments = {"/m/p.wgm", "-root", "proj"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // An output from the first round does not stop the second conversion: the same reports are
    // expected again.
    const program_run_t run = wgm2zgo(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    const std::string output = read_file(install.cache("/m/p.zgo"));
    if (first_output.empty()) first_output = output;
    EXPECT_EQ(output, first_output);
  }
}

// The merge and vertex cache passes rework piece skin b with piece b, so
// they refuse piece skins listed in another order than their pieces (left
// to run, the reorder remapped each skin by the other piece's vertices);
// without the passes the builder pairs them by piece index and converts.
TEST_F(wgm2zgo_test, passes_refuse_piece_skins_out_of_piece_order) {
  std::string text = geometry({triangle, {"0.0 0.0 0.0", "1.0 0.0 0.0", "0.0 0.0 1.0"}}, "p.wsk");
  // Both positions are looked up before either digit changes. After the first overwrite, a search
  // for index 1 would find the first piece again.
  const size_t first = text.find("Piece { Index: 0 "), second = text.find("Piece { Index: 1 ");
  // For text that is not found, npos + 15 would wrap round to 14 and the assignment would spoil a
  // character of the header.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // The first listed piece becomes 1 and the second 0, while the skins stay in the order 0, 1. So
  // skin 0 is for piece 0 but has piece 1 in its place, just as the expected error says.
  text[first + 15] = '1';
  text[second + 15] = '0';
  write_file(install.source("/m/p.wgm"), text);
  write_file(install.source("/m/p.wsk"), skeleton_text());
  // The run without a pass comes first so that an output exists for the refused run to remove.
  const program_run_t plain = wgm2zgo({"/m/p.wgm", "-root", "proj"});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(exists(install.cache("/m/p.zgo")));
  for (const char* option : {"-optimize_for_vertex_cache", "-merge_part_pieces"}) {
    SCOPED_TRACE(option);
    const program_run_t run = wgm2zgo({"/m/p.wgm", "-root", "proj", option});
    EXPECT_EQ(run.exit_code, 1);
    // The warning follows the error because the refusal comes out of the conversion step itself;
    // the overlong skeleton path is refused without that line.
    EXPECT_EQ(run.err, error_line("[wgm2zgo] " + location("/m/p.wgm") +
                                  ": piece skin 0 is for piece 0, the piece in its place is piece 1; merging or "
                                  "reordering pieces needs one piece skin per piece, in piece order") +
                           "*** WARNING *** : Expected rcfs_device_t::perform_conversion() to be true, but it is not.\r\n");
    // For the first option this shows that the earlier output was removed, for the second that a
    // refused run writes none.
    EXPECT_FALSE(exists(install.cache("/m/p.zgo")));
  }
}

}  // namespace
}  // namespace zarun::test

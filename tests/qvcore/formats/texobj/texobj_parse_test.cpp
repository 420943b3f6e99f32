/*
 * Runs small texture definitions through the parser and compares three results: whether the text
 * was accepted, what the record holds, and which messages came out. Most tests are tables of cases
 * handed to check, which resets a record, parses the text from memory and turns the record into a
 * short list of differences from the defaults. The last two tests go through texobj_parse_file
 * instead, which adds reading the file, finding its folder and resetting the record. Acceptance
 * and messages are separate matters: a bad mipmap step is reported while the parse still succeeds,
 * whereas a syntax error, a path that is too long or a usage conflict makes it fail.
 */
#include "qvcore/formats/texobj/texobj_parse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/formats/texobj/texobj_record.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "support/message_capture.h"

namespace zarun {
namespace {

// What a record holds beyond the defaults, one "name=value" item per field
// that differs, in a fixed order: the block's named fields (by the names of
// texobj_fields), the non-empty map names, usage, quality, aniso, then the
// steps as "mipgen[i]=kind parameter r g b" (the parameter as a float for
// sharpen and normal fade). A fresh record gives "".
std::string differences(const texobj_record_t& r) {
  std::string out;
  const auto item = [&](const std::string& text) { out += (out.empty() ? "" : " ") + text; };
  // The comparison is with a reset record and not with zeros, so a field set to 0 is listed when
  // its default is something else, as in "min_filter=0", and a field set back to its default
  // disappears.
  texobj_record_t defaults;
  texobj_record_reset(defaults);
  for (const texobj_field_t& field : texobj_fields) {
    uint32_t value = 0, default_value = 0;
    // Puts the bytes of a field together with the lowest byte first, so that bytes 0x2C 0x01 would
    // read as 0x012C = 300. The 32-bit value sets a limit of four bytes per field.
    for (uint32_t i = 0; i < field.size; ++i) {
      value |= uint32_t(r.block[field.at + i]) << (8 * i);
      default_value |= uint32_t(defaults.block[field.at + i]) << (8 * i);
    }
    if (value != default_value) item(std::string(field.name) + "=" + std::to_string(value));
  }
  // Bytes that belong to no named field are listed when they are not zero, so a write to the wrong
  // place in the block shows up in the expected text of a case. They are compared with 0 and not
  // with the default record.
  for (uint32_t i = 0; i < texobj_block_size; ++i) {
    bool named = false;
    for (const texobj_field_t& field : texobj_fields) named = named || (i >= field.at && i < field.at + field.size);
    if (!named && r.block[i] != 0) item("reserved[" + std::to_string(i) + "]=" + std::to_string(r.block[i]));
  }
  for (uint32_t i = 0; i < texobj_map_name_count; ++i) {
    if (r.map_names[i].length() > 0) item("map_names[" + std::to_string(i) + "]=" + r.map_names[i].c_str());
  }
  if (r.usage != 0) item("usage=" + std::to_string(r.usage));
  if (r.quality != 0) item("quality=" + std::to_string(r.quality));
  // 0xFF is the value of a fresh record and stands for no aniso statement; the parser's own values
  // in these cases lie between 1 and 16.
  if (r.aniso != 0xFF) item("aniso=" + std::to_string(r.aniso));
  for (uint64_t i = 0; i < r.mipgen.size(); ++i) {
    const mipgen_command_t& s = r.mipgen[i];
    char parameter[32];
    // The kind decides how the parameter is read: a strength or weight is stored as a float, while
    // an alpha method or a first mipmap level is an unsigned number. Nine significant digits are
    // enough to tell any two floats apart, and a value such as 0.25 still prints as "0.25".
    if (s.kind == texobj_mipgen_sharpen || s.kind == texobj_mipgen_normal_fade) {
      std::snprintf(parameter, sizeof parameter, "%.9g", double(s.parameter_float()));
    } else {
      std::snprintf(parameter, sizeof parameter, "%u", s.parameter);
    }
    item("mipgen[" + std::to_string(i) + "]=" + std::to_string(s.kind) + " " + parameter + " " +
         std::to_string(s.color[0]) + " " + std::to_string(s.color[1]) + " " + std::to_string(s.color[2]));
  }
  return out;
}

std::vector<std::string> texts_of(const test::message_capture_t& capture) {
  std::vector<std::string> texts;
  for (const test::captured_message_t& m : capture.messages) {
    // The level is checked here because only the texts are returned, so a message of another level
    // fails the test even when its text matches.
    EXPECT_EQ(m.level, msg_level_error) << m.text;
    texts.push_back(m.text);
  }
  return texts;
}

// "[texobj parse] <message> in (oak.tobj) at line <line> - token [<token>]"
std::string at(const std::string& message, int line, const std::string& token) {
  // "oak.tobj" is the display name that check passes to the parser. It is separate from the folder
  // path, which serves to resolve image names.
  return "[texobj parse] " + message + " in (oak.tobj) at line " + std::to_string(line) + " - token [" + token + "]";
}
const std::string syntax_error = "syntax error";
const std::string nomips_message = "No mipmap altering commands can be specified if \"nomips\" was requested.";
const std::string too_long = "image path is longer than 255 characters";

struct case_t {
  const char* what;
  std::string text;
  bool accepted;
  // Also compared after a failed parse, where it lists what was set before the parse stopped.
  std::string record;  // differences()
  std::vector<std::string> messages;
};

// Parses `c.text` as oak.tobj in /textures/wood/ into a record with the
// defaults, and checks the result, the record and the messages.
void check(const case_t& c, const char* folder_path = "/textures/wood/oak.tobj") {
  test::message_capture_t capture;
  texobj_record_t record;
  texobj_record_reset(record);
  // The size is passed along, so a zero byte inside the text reaches the parser and does not end
  // it early.
  const bool accepted = texobj_parse_buffer(record, folder_path, "oak.tobj", c.text.data(), c.text.size());
  EXPECT_EQ(accepted, c.accepted) << c.what;
  EXPECT_EQ(differences(record), c.record) << c.what;
  EXPECT_EQ(texts_of(capture), c.messages) << c.what;
}

// Statements take effect in order, and a later one overwrites an earlier one, except that the
// first map statement wins. An addr statement writes three modes each time: after "addr mirror
// mirror mirror", "addr clamp" leaves v and w at repeat, which is the default and therefore not
// listed.
TEST(TexobjParse, SettingStatementsFillTheRecordInTextOrder) {
  // Integers follow C notation: "010" is octal and gives 8, and "09" ends at the 9 and gives 0,
  // which replaces the 7 set before. A bias is cut to one byte, so 300 becomes 300 - 256 = 44 and
  // -1 becomes 255. An aniso value is clamped to 1 to 16 instead.
  const case_t cases[] = {
      {"an empty text keeps every default", "", true, "", {}},
      {"blanks and comments alone", "  // nothing\n# here\n\n", true, "", {}},
      {"statement and extension in capitals; the name keeps its case", "MAP 2D Bark.TGA", true,
       "map_type=2 map_names[0]=/textures/wood/Bark.TGA", {}},
      {"1d and 3d maps", "map 1d a.png", true, "map_type=1 map_names[0]=/textures/wood/a.png", {}},
      {"a 3d map", "map 3d v.dds", true, "map_type=4 map_names[0]=/textures/wood/v.dds", {}},
      {"a second map statement is ignored without a message", "map 2d a.tga\nmap 1d b.tga\nmap cube a.tga b.tga c.tga d.tga e.tga f.tga",
       true, "map_type=2 map_names[0]=/textures/wood/a.tga", {}},
      {"target cube after a 2d map keeps slot 0", "map 2d a.tga\ntarget cube", true,
       "map_type=5 map_names[0]=/textures/wood/a.tga", {}},
      {"target 2d without a map", "target 2d", true, "map_type=2", {}},
      {"trilinear", "trilinear", true, "min_filter=1 mag_filter=1 mip_filter=1", {}},
      {"filter", "filter nearest linear", true, "min_filter=0 mag_filter=1", {}},
      {"nomips", "nomips", true, "mip_filter=2", {}},
      {"addr with one mode sets v and w to repeat", "addr mirror mirror mirror\naddr clamp", true, "addr_u=1", {}},
      {"addr with two and three modes", "addr clamp_to_edge mirror_clamp\naddr clamp_to_border mirror mirror_clamp_to_edge", true,
       "addr_u=3 addr_v=4 addr_w=6", {}},
      {"addr with two modes leaves w at repeat", "addr clamp_to_edge mirror_clamp", true, "addr_u=2 addr_v=5", {}},
      {"aniso 0 gives 1", "aniso 0", true, "aniso=1", {}},
      {"aniso 40 gives 16", "aniso 40", true, "aniso=16", {}},
      {"aniso in range", "aniso -5\naniso 7", true, "aniso=7", {}},
      {"noanisotropic leaves aniso alone", "noanisotropic", true, "noanisotropic=1", {}},
      {"bias 010 is octal", "bias 010", true, "bias=8", {}},
      {"bias 09 stops at the 9", "bias 7\nbias 09", true, "", {}},
      {"bias keeps the low 8 bits", "bias 300", true, "bias=44", {}},
      {"a negative bias", "bias -1", true, "bias=255", {}},
      {"nocompress", "nocompress", true, "nocompress=1", {}},
      {"quality high, then auto changes nothing", "quality high\nquality auto", true, "quality=1", {}},
      {"quality low", "quality high\nquality low", true, "", {}},
      {"color_space", "color_space linear\ncolor_space srgb", true, "color_space=0", {}},
      {"border with four numbers is dropped", "border { 1, 0.5, .25, -2 }\nblack_border", true, "", {}},
      {"usage default and tsnormal", "usage default\nusage tsnormal", true, "usage=1", {}},
  };
  for (const case_t& c : cases) check(c);
}

// Flat maps and cube maps treat slashes differently. A 2d name is stored unchanged only with a
// slash in front, so "sub/e.tga" is joined to the folder, while a cube face with a slash anywhere
// is stored as written. A flat map uses slot 0 and the cube faces use slots 1 to 6 in the order of
// the text. Parent references are not collapsed at this stage.
TEST(TexobjParse, ImageNamesResolveAgainstTheFolderOfTheDefinition) {
  const case_t cases[] = {
      {"a plain name lies beside the definition", "map 2d bark.tga", true,
       "map_type=2 map_names[0]=/textures/wood/bark.tga", {}},
      {"a climbing name is stored as written, joined", "map 2d ../x.tga", true,
       "map_type=2 map_names[0]=/textures/wood/../x.tga", {}},
      {"a leading slash is stored unchanged", "map 2d /other/x.tga", true, "map_type=2 map_names[0]=/other/x.tga", {}},
      {"a 2d name with a slash inside is joined", "map 2d sub/e.tga", true,
       "map_type=2 map_names[0]=/textures/wood/sub/e.tga", {}},
      {"cube faces: bare names joined, a slash anywhere stored as written",
       "map cube px.tga nx.tga py.tga ny.tga sub/e.tga /abs/nz.dds", true,
       "map_type=5 map_names[1]=/textures/wood/px.tga map_names[2]=/textures/wood/nx.tga "
       "map_names[3]=/textures/wood/py.tga map_names[4]=/textures/wood/ny.tga map_names[5]=sub/e.tga "
       "map_names[6]=/abs/nz.dds",
       {}},
      {"a name that begins at a comment marker", "map 2d #a.tga\nmap 2d //b.tga", true,
       "map_type=2 map_names[0]=/textures/wood/#a.tga", {}},
      {"two slashes and a name", "map 2d //b.tga", true, "map_type=2 map_names[0]=//b.tga", {}},
  };
  for (const case_t& c : cases) check(c);

  // A folder path without any '/' gives the name alone.
  check({"a folder path without a slash", "map 2d bark.tga", true, "map_type=2 map_names[0]=bark.tga", {}}, "oak.tobj");
}

TEST(TexobjParse, PathsLongerThan255CharactersFailInsteadOfBeingCut) {
  // The folder "/textures/wood/" has 15 characters.
  const std::string name_240 = std::string(236, 'n') + ".tga";
  // One character more than name_240: 15 + 237 + 4 = 256, just over the limit.
  const std::string name_241 = std::string(237, 'n') + ".tga";
  // A name with a leading slash gets no folder, so its own length counts: 1 + 250 + 4 = 255.
  const std::string absolute_255 = "/" + std::string(250, 'a') + ".tga";
  const std::string absolute_256 = "/" + std::string(251, 'a') + ".tga";
  // The cube cases use substr(6) to drop " b.tga", so that the long name takes the second place
  // and the statement still has six faces.
  const std::string faces = " b.tga c.tga d.tga e.tga f.tga";
  // A path that is too long ends the parse: the "bias 2" after it has no effect, while "bias 1"
  // before it stays. A cube map with one bad face stores nothing, neither its type nor the good
  // face before it. The message carries the name and line of the face at fault, and the length is
  // checked even in a map statement that would be ignored.
  const case_t cases[] = {
      {"a resolved path of 255 characters", "map 2d " + name_240, true,
       "map_type=2 map_names[0]=/textures/wood/" + name_240, {}},
      {"a resolved path of 256 characters", "bias 1\nmap 2d " + name_241 + "\nbias 2", false, "bias=1",
       {at(too_long, 2, name_241)}},
      {"a name with a leading slash of 255 characters", "map 1d " + absolute_255, true,
       "map_type=1 map_names[0]=" + absolute_255, {}},
      {"a name with a leading slash of 256 characters", "map 1d " + absolute_256, false, "", {at(too_long, 1, absolute_256)}},
      {"a cube face that resolves to 256 characters names that face", "map cube a.tga " + name_241 + faces.substr(6), false, "",
       {at(too_long, 1, name_241)}},
      {"a cube face with a slash of 256 characters", "map cube a.tga\n" + absolute_256 + faces.substr(6), false, "",
       {at(too_long, 2, absolute_256)}},
      {"a name too long even in an ignored map statement", "map 2d a.tga\nmap 2d " + absolute_256, false,
       "map_type=2 map_names[0]=/textures/wood/a.tga", {at(too_long, 2, absolute_256)}},
  };
  for (const case_t& c : cases) check(c);

  // The folder is found in the whole folder path, however long its file name.
  const std::string long_file_folder_path = "/w/" + std::string(300, 'f') + ".tobj";
  // The path of the definition is longer than 255 characters itself, but the part up to its last
  // slash is just "/w/", so the image path stays short.
  check({"a long folder path with a short folder", "map 2d a.tga", true, "map_type=2 map_names[0]=/w/a.tga", {}},
        long_file_folder_path.c_str());
  // The folder has 1 + 252 + 1 = 254 characters, and five more for "a.tga" make 259.
  const std::string long_folder_path = "/" + std::string(252, 'd') + "/oak.tobj";
  check({"a folder of 254 characters and a name of 5", "map 2d a.tga", false, "",
         {at(too_long, 1, "a.tga")}},
        long_folder_path.c_str());
}

// A step with a value out of range is reported and dropped, but the parse goes on and succeeds. A
// step that conflicts with "nomips" is reported too, yet it is kept. That check looks at the mip
// filter at the time of the step, so a "trilinear" in between lifts it.
TEST(TexobjParse, MipmapStepsAreCheckedAsTheyAreReadAndTheParseGoesOn) {
  const case_t cases[] = {
      {"sharpen without a number appends 0.25", "mipgen sharpen", true, "mipgen[0]=2 0.25 0 0 0", {}},
      {"sharpen with 0 appends nothing", "mipgen sharpen 0\nmipgen sharpen 0.0", true, "", {}},
      {"sharpen with a strength", "mipgen sharpen 1.5\nmipgen sharpen 2", true, "mipgen[0]=2 1.5 0 0 0 mipgen[1]=2 2 0 0 0", {}},
      {"a negative strength is reported", "mipgen sharpen\nmipgen sharpen -0.5\nmipgen alpha area", true,
       "mipgen[0]=2 0.25 0 0 0 mipgen[1]=0 2 0 0 0", {at("Mipmap sharpening has to have non-negative strength.", 2, "-0.5")}},
      {"normal 1.5 is reported and the parse succeeds", "mipgen normal 1.5", true, "",
       {at("Normal filtering has to have weight between 0 and 1 inclusive.", 1, "1.5")}},
      {"normal below 0", "mipgen normal -1", true, "", {at("Normal filtering has to have weight between 0 and 1 inclusive.", 1, "-1")}},
      {"normal 0 appends nothing, 1 and 0.5 do", "mipgen normal 0\nmipgen normal 1\nmipgen normal .5", true,
       "mipgen[0]=3 1 0 0 0 mipgen[1]=3 0.5 0 0 0", {}},
      {"alpha and alphaspec methods", "mipgen alpha distribute\nmipgen alphaspec pyramid\nmipgen alphaspec area", true,
       "mipgen[0]=0 0 0 0 0 mipgen[1]=1 1 0 0 0 mipgen[2]=1 2 0 0 0", {}},
      {"color fade", "mipgen color fade 2 255 128 0", true, "mipgen[0]=4 2 255 128 0", {}},
      {"a colour above 255", "mipgen color fade 2 256 0 0", true, "",
       {at("The second, third, and fourth numbers have to specify a color (0-255).", 1, "0")}},
      {"a negative colour", "mipgen color fade 2 0 0\n-1", true, "",
       {at("The second, third, and fourth numbers have to specify a color (0-255).", 2, "-1")}},
      {"a bad colour is reported before a negative level", "mipgen color fade -1 0 300 0", true, "",
       {at("The second, third, and fourth numbers have to specify a color (0-255).", 1, "0")}},
      {"a negative level", "mipgen color fade -1 0 0 0", true, "",
       {at("The first number has to be the non-negative id of the first affected mipmap.", 1, "0")}},
      {"nomips then alpha reports and keeps the step", "nomips\nmipgen alpha pyramid", true, "mip_filter=2 mipgen[0]=0 1 0 0 0",
       {at(nomips_message, 2, "pyramid")}},
      {"the nomips check follows even a step that appended nothing", "nomips\nmipgen normal 2", true, "mip_filter=2",
       {at("Normal filtering has to have weight between 0 and 1 inclusive.", 2, "2"), at(nomips_message, 2, "2")}},
      {"sharpen without a number is complete at the next token", "nomips\nmipgen sharpen\n\nmipgen sharpen", true,
       "mip_filter=2 mipgen[0]=2 0.25 0 0 0 mipgen[1]=2 0.25 0 0 0", {at(nomips_message, 4, "mipgen"), at(nomips_message, 1, "")}},
      {"trilinear after nomips lifts the check", "nomips\ntrilinear\nmipgen alpha area", true,
       "min_filter=1 mag_filter=1 mip_filter=1 mipgen[0]=0 2 0 0 0", {}},
  };
  for (const case_t& c : cases) check(c);
}

// Settings must come before the mipgen steps, and a setting after a step is a syntax error.
// Statements completed before the error keep their effect. That includes a step that was completed
// by looking at the offending token, such as the sharpen before "quality high".
TEST(TexobjParse, SyntaxErrorsStopTheParseAndKeepWhatWasSet) {
  const case_t cases[] = {
      {"a setting after a step", "mipgen alpha distribute\nnocompress", false, "mipgen[0]=0 0 0 0 0",
       {at(syntax_error, 2, "nocompress")}},
      {"a step after a setting after a step", "map 2d bark.tga\nmipgen sharpen\nquality high", false,
       "map_type=2 map_names[0]=/textures/wood/bark.tga mipgen[0]=2 0.25 0 0 0", {at(syntax_error, 3, "quality")}},
      {"a real with an exponent", "mipgen sharpen 1.5e3", false, "mipgen[0]=2 1.5 0 0 0", {at(syntax_error, 1, "e")}},
      {"the word anisotropic", "nocompress\nanisotropic 4", false, "nocompress=1", {at(syntax_error, 2, "t")}},
      {"a quoted word in place of an image name", "map 2d \"bark\"", false, "", {at(syntax_error, 1, "\"bark\"")}},
      {"a comment in place of an image name", "map 2d # bark.tga\n", false, "", {at(syntax_error, 1, "")}},
      {"a missing operand at the end", "bias 1\nbias", false, "bias=1", {at(syntax_error, 1, "")}},
      {"the keyword type", "type 2d", false, "", {at(syntax_error, 1, "type")}},
      {"an unknown word fails at its first letter", "mipmaps", false, "", {at(syntax_error, 1, "m")}},
      {"a stray character", "map 2d a.tga;", false, "map_type=2 map_names[0]=/textures/wood/a.tga", {at(syntax_error, 1, ";")}},
      {"a border with three numbers", "border {1, 2, 3}", false, "", {at(syntax_error, 1, "}")}},
      {"a border without braces", "border 1, 2, 3, 4", false, "", {at(syntax_error, 1, "1")}},
      {"a filter with one mode", "filter linear\nnomips", false, "", {at(syntax_error, 2, "nomips")}},
      {"target 1d", "target 1d", false, "", {at(syntax_error, 1, "1d")}},
      {"addr without a mode", "addr 1", false, "", {at(syntax_error, 1, "1")}},
      {"four address modes", "addr clamp clamp clamp clamp", false, "addr_u=1 addr_v=1 addr_w=1",
       {at(syntax_error, 1, "clamp")}},
      {"a real where an integer belongs", "aniso 4.0", false, "", {at(syntax_error, 1, "4.0")}},
      {"color without fade", "mipgen color 1 2 3 4", false, "", {at(syntax_error, 1, "1")}},
      {"an unknown alpha method", "mipgen alpha linear", false, "", {at(syntax_error, 1, "linear")}},
      {"mipgen alone", "mipgen", false, "", {at(syntax_error, 1, "")}},
      {"a zero byte", std::string("nomips\0", 7), false, "mip_filter=2", {at(syntax_error, 1, "")}},
      {"a map of an unknown kind", "map 4d a.tga", false, "", {at(syntax_error, 1, "4")}},
  };
  for (const case_t& c : cases) check(c);
}

// A preset is applied once the whole text has been read, so its position does not matter and the
// last usage statement decides. If it conflicts with another statement, none of its values are
// written, but usage itself stays set. What counts is that the other statement was present and not
// its value: "addr repeat" changes nothing in the record and still conflicts with "usage
// projected".
TEST(TexobjParse, UsagePresetsApplyAfterTheTextOrConflict) {
  // These messages have no line or token, since a conflict is found after the text has been read.
  // When a syntax error came first, its message precedes the conflict.
  const std::string data_conflict =
      "[texobj parse] oak.tobj: You can not use 'usage data' concurrently with any of the 'nomips' 'nocompress' "
      "'color_space' options.";
  const std::string ui_conflict =
      "[texobj parse] oak.tobj: You can not use 'usage ui' concurrently with any of the 'nomips' 'nocompress' "
      "'color_space' options.";
  const std::string projected_conflict =
      "[texobj parse] oak.tobj: You can not use 'usage projected' concurrently with any of the 'addr' 'nomips' options.";
  // "trilinear" is no conflict for "usage projected": its two filters stay, while its mip filter
  // of 1 is replaced by the preset's 2.
  const case_t cases[] = {
      {"usage data alone", "usage data", true, "mip_filter=2 nocompress=1 color_space=1 usage=3", {}},
      {"usage data with nocompress", "usage data\nnocompress", false, "nocompress=1 usage=3", {data_conflict}},
      {"usage data with nomips", "nomips\nusage data", false, "mip_filter=2 usage=3", {data_conflict}},
      {"usage data with color_space", "color_space srgb\nusage data", false, "color_space=0 usage=3", {data_conflict}},
      {"usage ui alone", "usage ui", true, "mip_filter=2 nocompress=1 color_space=0 usage=2", {}},
      {"usage ui with color_space", "map 2d ui/button.tga\nusage ui\ncolor_space linear", false,
       "map_type=2 color_space=1 map_names[0]=/textures/wood/ui/button.tga usage=2", {ui_conflict}},
      {"usage projected with trilinear", "usage projected\ntrilinear", true,
       "min_filter=1 mag_filter=1 mip_filter=2 addr_u=3 addr_v=3 addr_w=3 usage=4", {}},
      {"usage projected with addr", "addr repeat\nusage projected", false, "usage=4", {projected_conflict}},
      {"usage projected with nomips", "usage projected\nnomips", false, "mip_filter=2 usage=4", {projected_conflict}},
      {"projected ignores nocompress and color_space", "nocompress\ncolor_space srgb\nusage projected", true,
       "mip_filter=2 addr_u=3 addr_v=3 addr_w=3 nocompress=1 color_space=0 usage=4", {}},
      {"the last usage statement decides", "usage data\nusage tsnormal\nnocompress", true, "nocompress=1 usage=1", {}},
      {"default and tsnormal set nothing else", "nomips\nusage default", true, "mip_filter=2", {}},
      {"the preset applies after a syntax error too", "usage data\n}", false,
       "mip_filter=2 nocompress=1 color_space=1 usage=3", {at(syntax_error, 2, "}")}},
      {"and conflicts after a syntax error too", "usage ui\nnocompress\n}", false, "nocompress=1 usage=2",
       {at(syntax_error, 3, "}"), ui_conflict}},
  };
  for (const case_t& c : cases) check(c);
}

// A file whose reads fail; its size is that of `size`.
class unreadable_file_t final : public file_t {
 public:
  unreadable_file_t() : file_t("/textures/wood/oak.tobj") {}
  bool stat(fs_stat_t* record) override {
    record->type = fs_dir_entry_file;
    // A plain size other than zero, so the failure under test comes from reading and not from stat
    // or an empty file.
    record->size = record->stored_size = 10;
    return true;
  }
  bool get_system_path(mstring_t&) const override { return false; }
  bool get_ufs_path(mstring_t& out) const override { return out.assign(path); }
  // The prefix makes the location differ from the path, so the expected message proves which of
  // the two was used.
  bool get_location(mstring_t& out) const override { return out.format("<BROKEN>%s", path.c_str()); }
};

TEST(TexobjParseFile, ReadsTheFileNamesItByLocationAndResetsTheRecordFirst) {
  const std::string text = "map 2d bark.tga\nmipgen alpha area\n";
  struct case_t {
    const char* what;
    // Chooses where the parser takes the folder from: the path in the unified file system, the
    // system path, or the path the file was opened with. The last way reports an error but still
    // succeeds.
    uint32_t device_type;
    std::string text;
    bool accepted;
    std::string record;
    std::vector<std::string> messages;
  } cases[] = {
      {"a file of the unified file system resolves against its path", fs_device_type_unified, text, true,
       "map_type=2 map_names[0]=/textures/wood/bark.tga mipgen[0]=0 2 0 0 0", {}},
      {"a system file resolves against its system path", fs_device_type_system, text, true,
       "map_type=2 map_names[0]=/textures/wood/bark.tga mipgen[0]=0 2 0 0 0", {}},
      {"any other file falls back to the path it was opened with", fs_device_type_none, text, true,
       "map_type=2 map_names[0]=/textures/wood/bark.tga mipgen[0]=0 2 0 0 0",
       {"Failed to get the file name of '<MEMFILE><UNKNOWNFS>/textures/wood/oak.tobj', turning on backward-compatible mode."}},
      {"a failed parse", fs_device_type_unified, "mipgen", false, "",
       {"[texobj parse] syntax error in (<MEMFILE><UFS>/textures/wood/oak.tobj) at line 1 - token []",
        "Parse error '<MEMFILE><UFS>/textures/wood/oak.tobj'"}},
      {"an empty file", fs_device_type_unified, "", true, "", {}},
  };
  for (const case_t& c : cases) {
    test::message_capture_t capture;
    // The file is made over the text of the case, which has to stay alive and unchanged until the
    // parse is done; c outlives the file.
    auto_ptr_t<mem_file_t> file;
    ASSERT_TRUE(mem_file_create_over(file, c.text.data(), c.text.size(), "/textures/wood/oak.tobj"));
    file->device_type = fs_device_type_t(c.device_type);
    // Left-overs of an earlier definition, which the reset removes.
    texobj_record_t record;
    record.set(texobj_at_bias, 9);
    record.map_names[3].assign_cstr("/old.tga");
    record.mipgen.append(mipgen_command_t{});
    record.usage = 3;
    // The parser gets a plain pointer, and the file stays owned by this loop. No expected record
    // mentions the left-overs set above, not even after a failed parse or for an empty file, so
    // the reset happens in those cases too.
    EXPECT_EQ(texobj_parse_file(record, file.get()), c.accepted) << c.what;
    EXPECT_EQ(differences(record), c.record) << c.what;
    // A failed parse gives two messages in this order: first the parser's own with line and token,
    // then the one about the file.
    EXPECT_EQ(texts_of(capture), c.messages) << c.what;
  }
}

TEST(TexobjParseFile, AFileThatCannotBeReadLeavesTheRecordAlone) {
  test::message_capture_t capture;
  unreadable_file_t file;
  file.device_type = fs_device_type_unified;
  texobj_record_t record;
  // This value has to survive, which means that the file is read before the record is reset. A
  // caller therefore still has its earlier record after a failed read.
  record.set(texobj_at_bias, 9);
  EXPECT_FALSE(texobj_parse_file(record, &file));
  EXPECT_EQ(record.get(texobj_at_bias), 9);
  EXPECT_EQ(record.get(texobj_at_fixed_20), 0);  // not reset
  // A failed read gives this one message, without the parse error that follows a bad text.
  EXPECT_EQ(texts_of(capture), std::vector<std::string>{"Can not read '<BROKEN>/textures/wood/oak.tobj'"});
}

}  // namespace
}  // namespace zarun

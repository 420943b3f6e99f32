/*
 * Turns texture-object text into a record by recursive descent, with one token of look-ahead over
 * the scanner. The file entry loads the text and resets the record; the buffer entry copies the
 * text and keeps the record's starting values. Both end in parse_in_place with two zero bytes
 * behind the text. There, settings write straight into the record, steps append to its list, and
 * the usage preset comes last because it must know what the whole text asked for.
 */
#include "qvcore/formats/texobj/texobj_parse.h"

#include <cstring>

#include "qvcore/collections/array.h"
#include "qvcore/formats/texobj/texobj_scanner.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

constexpr const char* source_path = "qvcore/formats/texobj/texobj_parse";

constexpr float default_sharpen_strength = 0.25f;

// A recursive-descent reading of the grammar in texobj_parse.h. It takes the
// next token from the scanner only when the grammar must look at it, as a
// table-driven LALR(1) parser does when it reduces without look-ahead where
// it can. That decides which token a message names: a step is complete at
// its last token, except "sharpen" without a number, which is complete only
// once the token after it was read (possibly the end of the text, which
// names line 1 and an empty token).
class texobj_parser_t {
 public:
  texobj_parser_t(texobj_record_t& record, const char* folder_path, const char* display_name,
                  texobj_scanner_t& scanner)
      : record_(record), folder_path_(folder_path), display_name_(display_name), scanner_(scanner) {}

  // The statements; false after a syntax error or a name that is too long.
  bool parse();
  // The preset of a usage statement, after the text; false on a conflict.
  bool apply_usage_preset();

 private:
  // Reads from the scanner only when no token is pending, so repeated calls return the same token.
  // The scanner's number and text belong to the last token read and must be fetched before the
  // next read.
  texobj_token_t peek() {
    if (!has_lookahead_) {
      lookahead_ = scanner_.next();
      has_lookahead_ = true;
    }
    return lookahead_;
  }
  // Only marks the token as used. The next one is not read until a peek asks for it, which keeps
  // the scanner's line and text on the token just accepted.
  void shift() { has_lookahead_ = false; }
  // On a mismatch the token stays pending, so alternatives can be tried in a row and a syntax
  // error names the token that did not fit.
  bool take(texobj_token_t token) {
    if (peek() != token) return false;
    shift();
    return true;
  }

  // "[texobj parse] <message> in (<display name>) at line <n> - token [<token>]"
  // with the last token read, or with `token` in its place.
  void report(const char* message);
  void report(const char* message, const char* token);
  bool syntax_error() {
    report("syntax error");
    return false;
  }

  bool parse_setting();
  bool parse_step();
  bool parse_integer(int32_t* value);
  bool parse_number(float* value);
  bool parse_filter(uint8_t* filter);
  bool parse_image_name(string_dyn_t* name);
  bool parse_map();
  // `name` joined to the folder of the folder path when `relative`, else as
  // written; false (reported) when the result is longer than 255 characters.
  bool resolve(const string_dyn_t& name, bool relative, string_dyn_t* path);
  void append_step(uint32_t kind, uint32_t parameter, const uint8_t* color = nullptr);
  void append_step_float(uint32_t kind, float parameter);

  texobj_record_t& record_;
  const char* folder_path_;
  const char* display_name_;
  texobj_scanner_t& scanner_;
  texobj_token_t lookahead_ = tt_end;
  bool has_lookahead_ = false;
  // What the text said so far.
  bool map_taken_ = false;
  // These flags note that a statement was written, which the record cannot show: "nomips
  // trilinear" leaves the mip filter at 1, yet still conflicts with "usage data".
  bool nomips_given_ = false;
  bool nocompress_given_ = false;
  bool color_space_given_ = false;
  bool usage_given_ = false;
  bool addr_given_ = false;
};

void texobj_parser_t::report(const char* message) { report(message, scanner_.token_text().c_str()); }

void texobj_parser_t::report(const char* message, const char* token) {
  msg_error("[texobj parse] %s in (%s) at line %d - token [%s]", message, display_name_, int(scanner_.line()), token);
}

bool texobj_parser_t::parse() {
  for (;;) {
    switch (peek()) {
      case tt_quality:
      case tt_nomips:
      case tt_trilinear:
      case tt_bias:
      case tt_filter:
      case tt_addr:
      case tt_noanisotropic:
      case tt_aniso:
      case tt_nocompress:
      case tt_map:
      case tt_target:
      case tt_border:
      case tt_black_border:
      case tt_color_space:
      case tt_usage:
        if (!parse_setting()) return false;
        continue;
      default:
        break;
    }
    break;
  }
  while (take(tt_mipgen)) {
    if (!parse_step()) return false;
  }
  // No setting is accepted once a step was read: in "mipgen sharpen 0.5 nomips" the pending
  // "nomips" is not the end of the text and becomes a syntax error.
  return peek() == tt_end || syntax_error();
}

bool texobj_parser_t::parse_integer(int32_t* value) {
  if (!take(tt_integer)) return syntax_error();
  *value = scanner_.int_value;
  return true;
}

bool texobj_parser_t::parse_number(float* value) {
  if (take(tt_integer)) {
    *value = float(scanner_.int_value);
    return true;
  }
  if (take(tt_real)) {
    *value = scanner_.real_value;
    return true;
  }
  return syntax_error();
}

bool texobj_parser_t::parse_filter(uint8_t* filter) {
  if (take(tt_nearest)) {
    *filter = texobj_filter_nearest;
    return true;
  }
  if (take(tt_linear)) {
    *filter = texobj_filter_linear;
    return true;
  }
  return syntax_error();
}

bool texobj_parser_t::parse_setting() {
  const texobj_token_t statement = peek();
  shift();
  switch (statement) {
    case tt_quality:
      // "auto" stores nothing: after "quality high", a "quality auto" leaves quality at 1.
      if (take(tt_high)) {
        record_.quality = 1;
      } else if (take(tt_low)) {
        record_.quality = 0;
      } else if (!take(tt_auto)) {
        return syntax_error();
      }
      return true;
    case tt_nomips:
      record_.set(texobj_at_mip_filter, texobj_filter_no_mips);
      nomips_given_ = true;
      return true;
    case tt_trilinear:
      record_.set(texobj_at_min_filter, texobj_filter_linear);
      record_.set(texobj_at_mag_filter, texobj_filter_linear);
      record_.set(texobj_at_mip_filter, texobj_filter_trilinear);
      return true;
    case tt_bias: {
      int32_t bias;
      if (!parse_integer(&bias)) return false;
      // Keeps the low byte of the two's complement form: -1 becomes 0xFF and 300 becomes 44.
      record_.set(texobj_at_bias, uint8_t(uint32_t(bias) & 0xFF));
      return true;
    }
    case tt_filter: {
      uint8_t min_filter, mag_filter;
      // Both words are read before either is stored, so a bad second one leaves the record
      // unchanged.
      if (!parse_filter(&min_filter) || !parse_filter(&mag_filter)) return false;
      record_.set(texobj_at_min_filter, min_filter);
      record_.set(texobj_at_mag_filter, mag_filter);
      return true;
    }
    case tt_addr: {
      // One to three modes; the ones not written are repeat (0).
      uint8_t modes[3] = {};
      if (!take(tt_addr_mode)) return syntax_error();
      modes[0] = uint8_t(scanner_.int_value);
      // Stops at the first token that is no mode and leaves it pending. All three bytes are then
      // written, so a shorter later "addr" sets the missing modes back to 0.
      for (uint32_t i = 1; i < 3 && take(tt_addr_mode); ++i) modes[i] = uint8_t(scanner_.int_value);
      record_.set(texobj_at_addr_u, modes[0]);
      record_.set(texobj_at_addr_v, modes[1]);
      record_.set(texobj_at_addr_w, modes[2]);
      addr_given_ = true;
      return true;
    }
    case tt_noanisotropic:
      record_.set(texobj_at_noanisotropic, 1);
      return true;
    case tt_aniso: {
      int32_t level;
      if (!parse_integer(&level)) return false;
      // 0 becomes 1 and 32 becomes 16, so a given level can never equal the 0xFF that marks aniso
      // as not given.
      record_.aniso = uint8_t(level < 1 ? 1 : level > 16 ? 16 : level);
      return true;
    }
    case tt_nocompress:
      record_.set(texobj_at_nocompress, 1);
      nocompress_given_ = true;
      return true;
    case tt_map:
      return parse_map();
    // Changes the type byte alone; image names stay in the slots a map statement chose. A first
    // map statement written later replaces the type again.
    case tt_target:
      if (take(tt_2d)) {
        record_.set(texobj_at_map_type, texobj_map_2d);
      } else if (take(tt_cube)) {
        record_.set(texobj_at_map_type, texobj_map_cube);
      } else {
        return syntax_error();
      }
      return true;
    case tt_border: {
      // Accepted and dropped.
      float channel;
      if (!take(texobj_token_t('{'))) return syntax_error();
      for (uint32_t i = 0; i < 4; ++i) {
        if (i > 0 && !take(texobj_token_t(','))) return syntax_error();
        if (!parse_number(&channel)) return false;
      }
      return take(texobj_token_t('}')) || syntax_error();
    }
    case tt_black_border:
      return true;
    case tt_color_space:
      if (take(tt_linear)) {
        record_.set(texobj_at_color_space, texobj_color_space_linear);
      } else if (take(tt_srgb)) {
        record_.set(texobj_at_color_space, texobj_color_space_srgb);
      } else {
        return syntax_error();
      }
      color_space_given_ = true;
      return true;
    case tt_usage: {
      constexpr struct {
        texobj_token_t token;
        texobj_usage_t usage;
      } usages[] = {{tt_default, texobj_usage_default},
                    {tt_data, texobj_usage_data},
                    {tt_projected, texobj_usage_projected},
                    {tt_tsnormal, texobj_usage_ts_normal},
                    {tt_ui, texobj_usage_ui}};
      for (const auto& u : usages) {
        if (take(u.token)) {
          // The preset waits for the end of the text, since a conflicting statement may still
          // follow. With several usage statements the last one decides.
          record_.usage = u.usage;
          usage_given_ = true;
          return true;
        }
      }
      return syntax_error();
    }
    default:
      return syntax_error();
  }
}

bool texobj_parser_t::parse_image_name(string_dyn_t* name) {
  if (!take(tt_image_name)) return syntax_error();
  *name = scanner_.token_text();
  if (scanner_.token_length() > texobj_max_path_length) {
    report("image path is longer than 255 characters", name->c_str());
    return false;
  }
  return true;
}

bool texobj_parser_t::resolve(const string_dyn_t& name, bool relative, string_dyn_t* path) {
  if (!relative) {
    path->assign(name);
    return true;
  }
  // Everything up to and including the folder path's last '/' (nothing when
  // it has none), then the name.
  uint64_t folder_length = 0;
  for (uint64_t i = 0; folder_path_[i] != '\0'; ++i) {
    // For "a/b/c.tobj" the last '/' is at 3, so folder_length becomes 4 and "x.tga" resolves to
    // "a/b/x.tga".
    if (folder_path_[i] == '/') folder_length = i + 1;
  }
  if (folder_length + name.length() > texobj_max_path_length) {
    // The name is passed explicitly because all six faces of a cube have been read by now, and the
    // last token could name the wrong face.
    report("image path is longer than 255 characters", name.c_str());
    return false;
  }
  path->assign_at(folder_path_, 0, 0, folder_length);
  path->assign_at(name, folder_length, 0, string_npos);
  return true;
}

bool texobj_parser_t::parse_map() {
  uint8_t map_type;
  if (take(tt_1d)) {
    map_type = texobj_map_1d;
  } else if (take(tt_2d)) {
    map_type = texobj_map_2d;
  } else if (take(tt_3d)) {
    map_type = texobj_map_3d;
  } else if (take(tt_cube)) {
    map_type = texobj_map_cube;
  } else {
    return syntax_error();
  }
  const bool cube = map_type == texobj_map_cube;
  const uint32_t count = cube ? 6 : 1;
  string_dyn_t names[6];
  for (uint32_t i = 0; i < count; ++i) {
    if (!parse_image_name(&names[i])) return false;
  }
  // The names had to be read first, so an ignored map must still be well formed, and a name over
  // 255 characters in it still fails the parse. Its resolved path is not checked.
  if (map_taken_) return true;  // only the first map statement counts

  // All paths are resolved before the record is touched: when a cube's fourth face fails, neither
  // the names nor the map type change.
  string_dyn_t paths[6];
  for (uint32_t i = 0; i < count; ++i) {
    // A plain name lies beside the definition. A cube face with a '/'
    // anywhere is stored as written; other maps take "sub/x.tga" relative
    // to the folder too, and only a leading '/' as written.
    const char* text = names[i].c_str();
    bool has_slash = false;
    for (const char* p = text; *p != '\0'; ++p) has_slash = has_slash || *p == '/';
    const bool relative = cube ? !has_slash : text[0] != '/';
    if (!resolve(names[i], relative, &paths[i])) return false;
  }
  const uint32_t first_slot = cube ? texobj_cube_first_slot : 0;
  for (uint32_t i = 0; i < count; ++i) record_.map_names[first_slot + i] = static_cast<string_dyn_t&&>(paths[i]);
  record_.set(texobj_at_map_type, map_type);
  map_taken_ = true;
  return true;
}

// Without a color the command keeps the zeros it was constructed with. A failed append ends the
// process, so callers have nothing to check.
void texobj_parser_t::append_step(uint32_t kind, uint32_t parameter, const uint8_t* color) {
  mipgen_command_t command;
  command.kind = kind;
  command.parameter = parameter;
  if (color != nullptr) {
    for (uint32_t i = 0; i < 3; ++i) command.color[i] = color[i];
  }
  if (record_.mipgen.append(command) == nullptr) {
    ZARUN_FATAL(source_path, "[texobj parse] out of memory for the mipmap steps");
  }
}

void texobj_parser_t::append_step_float(uint32_t kind, float parameter) {
  mipgen_command_t command;
  // The temporary command serves only to turn the float into its bits, which append_step stores as
  // an integer; 0.25 becomes 0x3E800000.
  command.set_parameter_float(parameter);
  append_step(kind, command.parameter);
}

// Called with "mipgen" already consumed. Only grammar errors return false; a value out of range is
// reported and the result stays true, so the caller cannot tell from it that a step was dropped.
bool texobj_parser_t::parse_step() {
  const texobj_token_t method = peek();
  shift();
  switch (method) {
    case tt_normal: {
      float weight;
      if (!parse_number(&weight)) return false;
      // As a negated range this also refuses a NaN, for which both comparisons are false. A weight
      // of 0 passes the check but appends no step.
      if (!(weight >= 0.0f && weight <= 1.0f)) {
        report("Normal filtering has to have weight between 0 and 1 inclusive.");
      } else if (weight != 0.0f) {
        append_step_float(texobj_mipgen_normal_fade, weight);
      }
      break;
    }
    case tt_alpha:
    case tt_alphaspec: {
      uint32_t alpha_method;
      if (take(tt_distribute)) {
        alpha_method = texobj_alpha_distribute;
      } else if (take(tt_pyramid)) {
        alpha_method = texobj_alpha_pyramid;
      } else if (take(tt_area)) {
        alpha_method = texobj_alpha_area;
      } else {
        return syntax_error();
      }
      append_step(method == tt_alpha ? texobj_mipgen_alpha : texobj_mipgen_alphaspec, alpha_method);
      break;
    }
    case tt_sharpen:
      // Without a number the step is complete only at the token after it.
      if (peek() == tt_integer || peek() == tt_real) {
        float strength;
        parse_number(&strength);
        if (strength < 0.0f) {
          report("Mipmap sharpening has to have non-negative strength.");
        } else if (strength != 0.0f) {
          append_step_float(texobj_mipgen_sharpen, strength);
        }
      } else {
        append_step_float(texobj_mipgen_sharpen, default_sharpen_strength);
      }
      break;
    case tt_color: {
      int32_t numbers[4];
      if (!take(tt_fade)) return syntax_error();
      for (int32_t& n : numbers) {
        if (!parse_integer(&n)) return false;
      }
      // As uint32_t a negative number turns huge (-1 becomes 4294967295), so one comparison per
      // channel covers both ends of 0 to 255. With a bad colour and a negative level only the
      // colour is reported.
      if (uint32_t(numbers[1]) >= 256 || uint32_t(numbers[2]) >= 256 || uint32_t(numbers[3]) >= 256) {
        report("The second, third, and fourth numbers have to specify a color (0-255).");
      } else if (numbers[0] < 0) {
        report("The first number has to be the non-negative id of the first affected mipmap.");
      } else {
        const uint8_t color[3] = {uint8_t(numbers[1]), uint8_t(numbers[2]), uint8_t(numbers[3])};
        append_step(texobj_mipgen_color_fade, uint32_t(numbers[0]), color);
      }
      break;
    }
    default:
      return syntax_error();
  }
  // Looks at the current mip filter and not at nomips_given_, so "nomips trilinear" before a step
  // is not reported. The report changes neither record nor result: an appended step stays. A usage
  // preset is written later and does not show here.
  if (record_.get(texobj_at_mip_filter) == texobj_filter_no_mips) {
    report("No mipmap altering commands can be specified if \"nomips\" was requested.");
  }
  return true;
}

// Works from the last usage statement, once the text is over. The conflict checks come before the
// first write, so a refused preset leaves the record as the statements made it.
bool texobj_parser_t::apply_usage_preset() {
  if (!usage_given_) return true;
  switch (record_.usage) {
    case texobj_usage_data:
    case texobj_usage_ui: {
      const bool data = record_.usage == texobj_usage_data;
      // What counts is that the statement was written, not its value: "usage ui" with "color_space
      // srgb" conflicts although the preset would store the same.
      if (nomips_given_ || nocompress_given_ || color_space_given_) {
        msg_error(
            "[texobj parse] %s: You can not use 'usage %s' concurrently with any of the 'nomips' 'nocompress' "
            "'color_space' options.",
            display_name_, data ? "data" : "ui");
        return false;
      }
      record_.set(texobj_at_mip_filter, texobj_filter_no_mips);
      record_.set(texobj_at_nocompress, 1);
      record_.set(texobj_at_color_space, data ? texobj_color_space_linear : texobj_color_space_srgb);
      return true;
    }
    case texobj_usage_projected:
      // "nocompress" and "color_space" may be combined with this usage; the preset leaves their
      // bytes alone.
      if (addr_given_ || nomips_given_) {
        msg_error("[texobj parse] %s: You can not use 'usage projected' concurrently with any of the 'addr' 'nomips' "
                  "options.",
                  display_name_);
        return false;
      }
      record_.set(texobj_at_addr_u, texobj_addr_clamp_to_border);
      record_.set(texobj_at_addr_v, texobj_addr_clamp_to_border);
      record_.set(texobj_at_addr_w, texobj_addr_clamp_to_border);
      record_.set(texobj_at_mip_filter, texobj_filter_no_mips);
      return true;
    default:
      return true;
  }
}

// Parses text that is followed by two zero bytes, in place.
bool parse_in_place(texobj_record_t& record, const char* folder_path, const char* display_name, const char* text,
                    uint64_t length) {
  texobj_scanner_t scanner(text, length);
  texobj_parser_t parser(record, folder_path, display_name, scanner);
  const bool accepted = parser.parse();
  // The preset runs after a failed parse too: the record keeps what it had.
  const bool preset_applied = parser.apply_usage_preset();
  return accepted && preset_applied;
}

}  // namespace

// The caller's text is constant and may lack the zero bytes, so a copy is parsed. The record is
// not reset here; statements act on top of what it holds.
bool texobj_parse_buffer(texobj_record_t& record, const char* folder_path, const char* display_name, const char* text,
                         uint64_t length) {
  array_dyn_t<char> copy;
  // Without the first test length + 2 would wrap for the two largest lengths: UINT64_MAX would ask
  // for 1 byte.
  if (length > UINT64_MAX - 2 || !copy.resize(length + 2)) {
    ZARUN_FATAL(source_path, "[texobj parse] out of memory for a copy of %llu bytes of text",
                static_cast<unsigned long long>(length));
  }
  if (length > 0) std::memcpy(copy.data(), text, length);
  copy[length] = '\0';
  copy[length + 1] = '\0';
  return parse_in_place(record, folder_path, display_name, copy.data(), length);
}

bool texobj_parse_file(texobj_record_t& record, file_t* file) {
  string_dyn_t display_name;
  file->get_location(display_name);
  string_dyn_t folder_path;
  bool have_folder_path = false;
  if (file->device_type == fs_device_type_unified) {
    have_folder_path = file->get_ufs_path(folder_path);
  } else if (file->device_type == fs_device_type_system) {
    have_folder_path = file->get_system_path(folder_path);
  }
  if (!have_folder_path) {
    msg_error("Failed to get the file name of '%s', turning on backward-compatible mode.", display_name.c_str());
    folder_path.assign(file->path);
  }

  // The whole file, then two zero bytes for the scanner.
  const uint64_t size = file->get_size();
  array_dyn_t<char> text;
  // The tests run left to right: the size is checked before 2 is added, and the buffer exists
  // before the file is read into it.
  if (size > UINT64_MAX - 2 || !text.resize(size + 2) || !file->read_block(text.data(), size, 0)) {
    msg_error("Can not read '%s'", display_name.c_str());
    return false;
  }
  text[size] = '\0';
  text[size + 1] = '\0';

  // Needed because the parse does not write fields that the text leaves out; a reused record would
  // keep its old values there.
  texobj_record_reset(record);
  if (!parse_in_place(record, folder_path.c_str(), display_name.c_str(), text.data(), size)) {
    msg_error("Parse error '%s'", display_name.c_str());
    return false;
  }
  return true;
}

}  // namespace zarun

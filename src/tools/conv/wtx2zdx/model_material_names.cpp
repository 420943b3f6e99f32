/*
 * Chooses the resource path of a material, without reading or writing files. A paragraph that
 * amounts to a texture from one of the shared folders can be named after that texture, a generated
 * material after the hash of its text, and the fallback joins header, look and slot.
 */
#include "model_materials.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qvcore/hash/city_hash.h"
#include "qvcore/messages/messages.h"

namespace zarun {

namespace {

// The shared folders whose textures have a material of their own.
constexpr const char* texture_material_folders[] = {"/material/road/", "/material/terrain/", "/material/custom/"};

// A sampler name after a tag's ':' longer than this does not count.
constexpr size_t max_sampler_name = 127;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The sampler name is what follows the first ':' of the tag; a tag without one does not count.
// Both the sampler and the folder of the value must match.
bool names_base_texture(const wtx_texture_t& texture) {
  const char* colon = std::strchr(texture.tag.c_str(), ':');
  if (colon == nullptr) return false;
  const char* sampler = colon + 1;
  if (std::strlen(sampler) > max_sampler_name) return false;
  if (std::strcmp(sampler, "texture_base") != 0 && std::strcmp(sampler, "texture") != 0) return false;
  for (const char* folder : texture_material_folders) {
    if (starts_with(texture.value.c_str(), folder)) return true;
  }
  return false;
}

}  // namespace

bool uses_texture_material_path(const wtx_material_t& paragraph) {
  // With the lowest flag bit set, the textures are not even looked at.
  if ((paragraph.flags & 1u) != 0) return false;
  const char* effect = paragraph.effect.c_str();
  // One texture fits with any effect, two only with the effects named here.
  const bool textures_fit =
      paragraph.texture_count == 1 ||
      (paragraph.texture_count == 2 &&
       (std::strstr(effect, "dif.spec.weight.mult2") != nullptr ||
        (std::strstr(effect, "dif.spec.weight") != nullptr && std::strstr(effect, ".tsnmapcalc") != nullptr)));
  if (!textures_fit) return false;
  for (const wtx_texture_t* texture : paragraph.textures) {
    if (names_base_texture(*texture)) return true;
  }
  return false;
}

bool material_path_from_texture(mstring_t& out, const wtx_t& model, const wtx_material_t& paragraph) {
  if (paragraph.textures.empty()) return false;
  const char* path = paragraph.textures[0]->value.c_str();
  if (path[0] != '/') {
    msg_warning("%s: The texture path '%s' is not absolute! Should begin with an '/'.", model.file_name.c_str(), path);
    return false;
  }
  // Finds the last dot of the file name; a separator resets it, so "/a.b/c" has no extension and
  // passes. The length includes the dot: ".dds" is accepted, ".gz" is not.
  const char* extension = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '.') extension = p;
    if (*p == '/' || *p == '\\') extension = nullptr;
  }
  if (extension != nullptr && std::strlen(extension) < 4) {
    msg_warning("%s: The texture '%s' contains unexpected suffix '%s' in filename!", model.file_name.c_str(), path,
                extension);
    return false;
  }
  // The texture's extension stays: "/a/b.dds" becomes "/a/b.dds.mat".
  return out.format("%s.mat", path);
}

void generated_material_path(mstring_t& out, const mstring_t& text) {
  char hash[17];
  // Always 16 digits with leading zeros, so the first two can name the folder; equal texts share
  // one path.
  std::snprintf(hash, sizeof(hash), "%016" PRIx64, city_hash64(text.c_str(), text.length()));
  (void)out.format("/automat/%.2s/%s.mat", hash, hash);
}

void fallback_material_path(mstring_t& out, bool descriptor_form, const char* input_path, const char* header_name,
                            const char* look_name, uint32_t slot) {
  // The name keeps to 64 characters, as the descriptor stores it.
  char name[65];
  std::snprintf(name, sizeof(name), "%s_%s%u.mat", header_name, look_name, slot);
  // The cast keeps bytes above 127 from reaching tolower as negative values.
  for (char* c = name; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (descriptor_form || name[0] == '/' || name[0] == '\\') {
    (void)out.format("%s", name);
    return;
  }
  // Length of the input path up to and including its last separator: 3 for "/a/b", and 0 without
  // one, which leaves the name alone.
  size_t folder = 0;
  for (size_t i = 0; input_path[i] != '\0'; ++i) {
    if (input_path[i] == '/' || input_path[i] == '\\') folder = i + 1;
  }
  (void)out.format("%.*s%s", static_cast<int>(folder), input_path, name);
}

}  // namespace zarun

#pragma once
// Test support: Material paragraphs of text models made in memory, and the
// runtime material text of the crate model's "wood" paragraph.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qvcore/formats/wyn/wtx_file.h"

namespace zarun::test {

// One Material paragraph with the nodes it points at.
struct paragraph_t {
  paragraph_t(const char* effect, std::vector<std::pair<std::string, std::string>> textures, uint32_t flags = 0) {
    material.effect.assign_cstr(effect);
    material.flags = flags;
    material.texture_count = static_cast<uint32_t>(textures.size());
    for (const auto& [tag, path] : textures) {
      auto texture = std::make_unique<wtx_texture_t>();
      texture->tag.assign_cstr(tag.c_str());
      texture->value.assign_cstr(path.c_str());
      material.textures.append(texture.get());
      owned.push_back(std::move(texture));
    }
  }
  wtx_material_t material;
  std::vector<std::unique_ptr<wtx_texture_t>> owned;
};

// The runtime material of the crate model's "wood" paragraph.
inline const std::string crate_wood_material =
    "effect : \"zolk.dif.spec.tg0.rfx\" {\n"
    "\tdiffuse : { 0.214041 , 0.214041 , 0.214041 }\n"
    "\tadditional_ambient : 0.000000\n"
    "\tspecular : { 0.214041 , 0.214041 , 0.214041 }\n"
    "\tshininess : 32.000000\n"
    "\treflection : 0.000000\n"
    "\ttexgen_0_gen : { 2.000000 , 2.000000 }\n"
    "\ttexgen_0_rot : 0.000000\n"
    "\tlod_switch_distance : 100.000000\n"
    "\tenv_factor : { 1.000000 , 1.000000 , 1.000000 }\n"
    "\tfresnel : { 0.000000 , 1.000000 }\n"
    "\tshadowmap_bias : 0.000000\n"
    "\tqueue_bias : 0\n"
    "\ttexture : \"texture_base\" {\n"
    "\t\tsource : \"/models/crate/wood.tobj\"\n"
    "\t\tsampler : default\n"
    "\t}\n"
    "}";
inline const char* crate_wood_material_path = "/automat/c4/c4a81fa0afada79c.mat";

}  // namespace zarun::test

/*
 * Replaces the texture object path that a material sampler carries with the image and settings
 * read from that object. One loop takes each sampler through lookup, recording as a source,
 * parsing and the choice of an image, and copies only after all of these succeed. A sampler
 * skipped on the way is therefore never half updated.
 */
#include "qvcore/conversion/material_textures.h"

#include <cstring>

#include "qvcore/formats/texobj/texobj_parse.h"
#include "qvcore/messages/messages.h"

namespace zarun {

bool add_further_source(array_t<string_dyn_t>& sources, const char* path) {
  for (const string_dyn_t& source : sources) {
    // Two samplers naming one object yield one entry. The comparison is exact, so two spellings of
    // a path count as two sources.
    if (std::strcmp(source.c_str(), path) == 0) return true;
  }
  return sources.append(string_dyn_t(path)) != nullptr;
}

namespace {

void copy_texture_object(xmat_sampler_t& sampler, const texobj_record_t& record, const string_dyn_t& image) {
  sampler.map_path.assign(image);
  sampler.min_filter = record.get(texobj_at_min_filter);
  sampler.mag_filter = record.get(texobj_at_mag_filter);
  sampler.mip_filter = record.get(texobj_at_mip_filter);
  sampler.u_address = record.get(texobj_at_addr_u);
  sampler.v_address = record.get(texobj_at_addr_v);
  sampler.w_address = record.get(texobj_at_addr_w);
  // The flag is a negative one and overrides the stored level: with aniso 8, a flag of 1 gives 0
  // and a flag of 0 gives 8.
  sampler.aniso = record.get(texobj_at_noanisotropic) != 0 ? 0 : record.aniso;
}

}  // namespace

bool resolve_material_textures(array_t<string_dyn_t>* further_sources, xmat_t& material,
                               const texture_lookup_list_t& lookup, const char* input_path) {
  for (xmat_sampler_t& sampler : material.samplers) {
    if (sampler.value.length() == 0) continue;
    const char* object_path = sampler.value.c_str();
    auto_ptr_t<file_t> file = lookup.open_first(object_path);
    if (file.get() == nullptr) continue;
    // Recorded even when it turns out unusable: repairing it must make the
    // output stale, or the output keeps the sampler it had without it.
    if (further_sources != nullptr && !add_further_source(*further_sources, object_path)) {
      msg_error("%s: Out of memory recording the texture object as a source. (while converting %s wtx file)",
                object_path, input_path);
      // Samplers earlier in the order are already rewritten, so the material is left partly
      // resolved.
      return false;
    }
    // Declared inside the loop so that nothing parsed for one sampler carries over to the next.
    texobj_record_t record;
    if (!texobj_parse_file(record, file.get())) {
      msg_warning("%s: Failed to parse tobj file. (while converting %s wtx file)", object_path, input_path);
      continue;
    }
    const string_dyn_t& image =
        record.map_names[0].length() != 0 ? record.map_names[0] : record.map_names[texobj_cube_first_slot];
    if (image.length() == 0) {
      msg_error("%s: tobj file does not link any texture or cubemap. (while converting %s wtx file)", object_path,
                input_path);
      continue;
    }
    copy_texture_object(sampler, record, image);
  }
  return true;
}

}  // namespace zarun

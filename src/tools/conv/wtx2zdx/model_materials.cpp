/*
 * Turns the material slots of a text model into material paths and files. Paragraphs go through
 * convert_wtx_material and AutoMat contents through auto_material_text; both end in a runtime
 * material text, and generated_material_path derives the file path from that text, so equal texts
 * meet at one path. The two writing functions keep a list of paths and ask a path_index_t whether
 * a path is already in it before they write. build_material_name writes nothing but repeats the
 * paragraph conversion, so for the same input it arrives at the path write_look_materials used.
 */
#include "model_materials.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qvcore/collections/auto_ptr.h"
#include "qvcore/conversion/material_textures.h"
#include "qvcore/conversion/rcfs_seen_outputs.h"
#include "qvcore/hash/city_hash.h"
#include "qvcore/messages/messages.h"
#include "qvcore/qvutils/ufs/mem_file.h"
#include "qvcore/qvutils/xmat/material_readers.h"
#include "qvcore/qvutils/xmat/transition_material.h"
#include "qvcore/qvutils/xmat/write_mat.h"
#include "qvcore/qvutils/xmat/xmat.h"
#include "qvcore/qvutils/xmat/xmat_file.h"
#include "qvcore/ufs/fs_reason.h"
#include "wtx_material_paragraph.h"

namespace zarun {

namespace {

// A model without a header gives an empty name, so the result can be passed on as a plain C
// string.
const char* header_name_of(const wtx_t& model) { return model.header == nullptr ? "" : model.header->name.c_str(); }

void fill_material_record(dependency_record_t& record, const char* input_path) {
  // Texture objects and user materials are left out of this record; they travel in further_sources
  // to the record of the descriptor.
  record.version.assign_cstr(model_material_version);
  (void)record.set_primary_source(input_path);
}

// The paragraph's material text, or false (reported by the conversion).
bool material_text(mstring_t& text, array_t<string_dyn_t>* further_sources, const wtx_material_t& paragraph,
                   const char* input_path, const texture_lookup_list_t& lookup) {
  auto_ptr_t<mem_file_t> built;
  if (!mem_file_create(built)) return false;
  if (!convert_wtx_material(further_sources, *built, paragraph, input_path, lookup)) return false;
  // The text holds no NUL byte: a material text is printable.
  const uint64_t size = built->file_size;
  // The precision of "%.*s" is an int, so a longer text could not be passed to the format call
  // below.
  if (size > INT32_MAX) return false;
  array_dyn_t<char> bytes;
  if (!bytes.resize(size)) return false;
  // The conversion leaves the position behind the text it wrote; without the rewind the read would
  // start there.
  built->position = 0;
  if (!built->read(bytes.data(), size)) return false;
  // The bytes carry no terminating NUL, so the precision has to end the copy after size
  // characters.
  return text.format("%.*s", static_cast<int>(size), bytes.data());
}

// Finds paths in a growing list through the chain of hashed maps the
// driver keeps its tested outputs in, so that a model of many materials is
// not compared path by path. Entries that could not be indexed (out of
// memory) are compared one by one.
class path_index_t {
 public:
  // Keeps a reference, so the list must outlive the index. The list may only grow at its end
  // meanwhile: entries before indexed_ are not looked at again, and a changed one would still be
  // found under its old path.
  explicit path_index_t(const array_t<string_dyn_t>& list) : list_(list) {}

  // Brings the index up to date, asks it, then scans what it lacks. With 5 entries and indexed_ at
  // 3, entries 3 and 4 are inserted before the look-up. If inserting entry 4 fails, indexed_ stays
  // at 4, the scan compares that one entry, and the next call tries to insert it again.
  bool contains(const char* path) {
    // The entries appended since the last look-up join the index first.
    for (; indexed_ < list_.size(); ++indexed_) {
      const char* entry = list_[indexed_].c_str();
      // A duplicate entry is already in the index and just moves indexed_ on; the break leaves
      // indexed_ at the first entry that did not get in.
      if (rcfs_seen_outputs_find(index_, entry) == nullptr && !rcfs_seen_outputs_insert(index_, entry, false)) break;
    }
    if (rcfs_seen_outputs_find(index_, path) != nullptr) return true;
    for (uint64_t i = indexed_; i < list_.size(); ++i) {
      if (std::strcmp(list_[i].c_str(), path) == 0) return true;
    }
    return false;
  }

 private:
  const array_t<string_dyn_t>& list_;
  rcfs_seen_outputs_t index_;
  uint64_t indexed_ = 0;
};

}  // namespace

bool build_material_name(mstring_t& out, const wtx_t& model, const wtx_material_t& paragraph, bool descriptor_form,
                         const char* input_path, const char* header_name, const char* look_name, uint32_t slot,
                         const texture_lookup_list_t& lookup) {
  // The one way to a false result: further down, a failed conversion is covered by the fallback
  // name.
  if (uses_texture_material_path(paragraph)) return material_path_from_texture(out, model, paragraph);
  string_dyn_t text;
  // The null list keeps the naming from recording sources; write_look_materials collects them when
  // it converts the same paragraph.
  if (material_text(text, nullptr, paragraph, input_path, lookup)) {
    generated_material_path(out, text);
  } else {
    fallback_material_path(out, descriptor_form, input_path, header_name, look_name, slot);
  }
  return true;
}

bool write_look_materials(array_t<string_dyn_t>& further_sources, const wtx_t& model, material_output_t& output,
                          const char* input_path, const texture_lookup_list_t& lookup) {
  array_dyn_t<string_dyn_t> written;
  path_index_t written_index(written);
  for (const wtx_look_t* look : model.looks) {
    for (uint64_t slot = 0; slot < look->materials.size(); ++slot) {
      const wtx_material_t& paragraph = *look->materials[slot];
      // Such a slot names the material of its texture, so nothing is generated for it.
      if (uses_texture_material_path(paragraph)) continue;
      string_dyn_t text;
      string_dyn_t path;
      // The conversion comes before the search for duplicates because the path is a hash of the
      // finished text. Two slots with equal texts are both converted, and the second one stops at
      // the contains test below.
      if (!material_text(text, &further_sources, paragraph, input_path, lookup)) {
        // Nothing is written for it: a file under its fallback name would
        // pass for a material.
        fallback_material_path(path, false, input_path, header_name_of(model), look->name.c_str(),
                               static_cast<uint32_t>(slot));
        msg_error("%s: error saving output material file %s", model.file_name.c_str(), path.c_str());
        return false;
      }
      generated_material_path(path, text);
      if (written_index.contains(path.c_str())) continue;
      dependency_record_t record;
      fill_material_record(record, input_path);
      // Drops reasons left by earlier file operations, so that the report after a failed write
      // speaks of this write.
      fs_reason_clear();
      if (!output.write(path.c_str(), text, record)) {
        msg_error("%s: error saving output material file %s", model.file_name.c_str(), path.c_str());
        fs_reason_report();
        return false;
      }
      (void)written.append(path);
    }
  }
  return true;
}

namespace {

// The user material `path` opened on the one lookup device that has it;
// null after the error when none or two have it.
auto_ptr_t<file_t> open_user_material(const texture_lookup_list_t& lookup, const char* path, const char* name) {
  auto_ptr_t<file_t> found;
  // The walk goes on after the first hit, since a second one is an error. A file present on
  // devices 0 and 2 is kept at i = 0 and refused at i = 2, where the early return also skips the
  // not-found message below.
  for (uint32_t i = 0; i < lookup.size(); ++i) {
    auto_ptr_t<file_t> file = lookup.open_source(i, path);
    if (file.get() == nullptr) continue;
    if (found.get() != nullptr) {
      msg_error("%s: umat '%s' has colliding ufs path.", name, path);
      return auto_ptr_t<file_t>();
    }
    found = static_cast<auto_ptr_t<file_t>&&>(file);
  }
  if (found.get() == nullptr) msg_error("%s: Failed to open umat '%s' (possibly not found).", name, path);
  return found;
}

// One AutoMat content resolved into its runtime material text; false after
// the error.
bool auto_material_text(mstring_t& text, array_t<string_dyn_t>& further_sources,
                        const texture_lookup_list_t& lookup, const string_dyn_t& content, const char* name,
                        const char* input_path) {
  auto_ptr_t<mem_file_t> amat;
  if (!mem_file_create_over(amat, content.c_str(), content.length(), name)) return false;
  // This first pass is for the links to user materials; load_amat reads the same memory file again
  // further down.
  auto_ptr_t<xmat_file_t> file = load_xmat_file(*amat);
  if (file.get() == nullptr) {
    msg_error("%s: cannot read amat.", name);
    return false;
  }
  // A user material left out of the sources would not make the model stale.
  const char* primary_path = file->ref_umat_ufs_path.c_str();
  const char* secondary_path = file->ref_umat_ufs_path_secondary.c_str();
  // Recorded before either file is opened, primary first. An empty path means that there is no
  // link, and it is skipped.
  if ((primary_path[0] != '\0' && !add_further_source(further_sources, primary_path)) ||
      (secondary_path[0] != '\0' && !add_further_source(further_sources, secondary_path))) {
    msg_error("%s: Out of memory recording the user materials as sources.", name);
    return false;
  }

  xmat_t material;
  auto_ptr_t<file_t> primary;
  auto_ptr_t<file_t> secondary;
  if (file->ref_umat_ufs_path.length() != 0) {
    primary = open_user_material(lookup, file->ref_umat_ufs_path.c_str(), name);
    if (primary.get() == nullptr) return false;
  }
  if (file->ref_umat_ufs_path_secondary.length() != 0) {
    secondary = open_user_material(lookup, file->ref_umat_ufs_path_secondary.c_str(), name);
    if (secondary.get() == nullptr) return false;
  }
  string_dyn_t error;
  // The user material forms the base that load_amat then works on: two linked ones are combined, a
  // lone primary is loaded by itself, and without links the material enters load_amat as
  // constructed.
  if (primary.get() != nullptr && secondary.get() != nullptr) {
    if (!build_transition_material(material, error, *primary, *secondary)) {
      msg_error("%s: Failed to load transition umats: %s.", name, error.c_str());
      return false;
    }
  } else if (primary.get() != nullptr) {
    if (!load_linked_umat(material, error, *primary)) {
      msg_error("%s: Failed to load umat: %s.", name, error.c_str());
      return false;
    }
  }
  // load_xmat_file has already read from this file, so the second read has to start over.
  amat->position = 0;
  if (!load_amat(material, error, *amat)) {
    msg_error("[wtx2zdx] error resolving material from amat: %s", error.c_str());
    return false;
  }
  if (!resolve_material_textures(&further_sources, material, lookup, input_path)) return false;
  if (!write_mat(material, text)) {
    msg_error("%s: error when generating material content.", name);
    return false;
  }
  return true;
}

}  // namespace

bool resolve_auto_materials(array_t<string_dyn_t>& further_sources, array_t<string_dyn_t>& material_paths,
                            material_output_t& output, const texture_lookup_list_t& lookup,
                            const array_t<string_dyn_t>& contents, const char* input_path) {
  // Watches the caller's own list, so a path that is in it on entry counts as known and is not
  // written.
  path_index_t known_paths(material_paths);
  for (uint64_t i = 0; i < contents.size(); ++i) {
    const string_dyn_t name("%s (Material:%u)", input_path, static_cast<uint32_t>(i));
    string_dyn_t text;
    if (!auto_material_text(text, further_sources, lookup, contents[i], name.c_str(), input_path)) return false;
    string_dyn_t path;
    generated_material_path(path, text);
    // Asked before the append: afterwards the path would be in the list and be found in any case.
    const bool known = known_paths.contains(path.c_str());
    // A known path is appended too, so that the new entries match contents one to one. Starting
    // from an empty list, contents with the texts A, B, A give the paths of A, B, A and two
    // writes.
    if (material_paths.append(path) == nullptr) return false;
    if (known) continue;
    dependency_record_t record;
    fill_material_record(record, input_path);
    fs_reason_clear();
    if (!output.write(path.c_str(), text, record)) {
      msg_error("%s: error saving output material file %s", name.c_str(), path.c_str());
      fs_reason_report();
      return false;
    }
  }
  return true;
}

}  // namespace zarun

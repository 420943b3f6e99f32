// texkit_encode_levels: validates the chain, then encodes every unit of
// every level (one 4x4 block, or one texel of a texel format) through the
// chunked jobs straight from the caller's levels.
#include <new>

#include "texkit/bc1_encode.h"
#include "texkit/bc4_encode.h"
#include "texkit/bc6h_encode.h"
#include "texkit/bc7_encode.h"
#include "texkit/block_input.h"
#include "texkit/block_jobs.h"
#include "texkit/format_table.h"
#include "texkit/pack_rgb9e5.h"
#include "texkit/pack_unorm8.h"
#include "texkit/texkit.h"

namespace zarun {

namespace {

// Units per chunk: small enough that eight threads share a 256x256 chain
// evenly, large enough that taking a chunk costs nothing next to encoding it.
constexpr uint64_t block_chunk_units = 256;
// A unit here is one texel instead of a block of sixteen, so a chunk holds more of them: 16384 is
// one 128x128 level.
constexpr uint64_t texel_chunk_units = 16384;

// Places one level in the chain's unit numbering and in the output. Spans follow each other
// without gaps: an 8x8 BC1 chain has 4, 1, 1 and 1 blocks, so first_unit is 0, 4, 5, 6 and
// out_offset is 0, 32, 40, 48.
struct level_span_t {
  texkit_level_t level;
  uint64_t first_unit;  // of the level, in the chain's unit numbering
  uint64_t units;
  uint64_t out_offset;
  uint32_t blocks_wide;
};

// Filled once before the work starts, then only read by the threads. The settings, the format
// info, the texels and the output are borrowed and must outlive the run.
struct job_t {
  const texkit_settings_t* settings;
  const texkit_format_info_t* info;
  texkit_bc1_params_t bc1;
  texkit_bc7_params_t bc7;
  level_span_t spans[texkit_max_levels];
  uint32_t span_count;
  uint8_t* out;
};

void encode_block(const job_t& job, const uint8_t rgba[64], uint8_t* out) {
  const texkit_effort_t effort = job.settings->effort;
  switch (job.settings->format) {
    case texkit_format_t::bc1:
      texkit_bc1_encode_block(rgba, job.bc1, out);
      break;
    case texkit_format_t::bc3:
      // Alpha goes into the first 8 bytes and colour into the last 8, the layout
      // texkit_decode_block reads back.
      texkit_bc4_encode_block(rgba + 3, 4, effort, out);
      texkit_bc1_encode_block(rgba, job.bc1, out + 8);
      break;
    case texkit_format_t::bc4:
      texkit_bc4_encode_block(rgba, 4, effort, out);
      break;
    case texkit_format_t::bc5:
      texkit_bc4_encode_block(rgba, 4, effort, out);
      texkit_bc4_encode_block(rgba + 1, 4, effort, out + 8);
      break;
    case texkit_format_t::bc7:
      texkit_bc7_encode_block(rgba, job.bc7, out);
      break;
    // Writes nothing. run_units handles bc6h_uf16 and the one-texel formats itself, so they don't
    // come through here.
    default:
      break;
  }
}

// A chunk may cross levels, so each pass encodes the part that lies in one span and then moves
// first to that span's end. In the 8x8 chain a single chunk of units 0 to 6 covers all four
// levels.
void run_units(void* context, uint64_t first, uint64_t end) {
  const job_t& job = *static_cast<const job_t*>(context);
  const uint32_t bytes = job.info->block_bytes;
  for (uint32_t s = 0; s < job.span_count && first < end; ++s) {
    const level_span_t& span = job.spans[s];
    // Skips the levels before the chunk. As spans are contiguous and in order, first is at least
    // span.first_unit past this point, and the unsigned subtractions below can't wrap.
    if (first >= span.first_unit + span.units) continue;
    const uint64_t level_end = end < span.first_unit + span.units ? end : span.first_unit + span.units;
    const uint64_t local_first = first - span.first_unit, local_end = level_end - span.first_unit;
    // The position depends on the unit number alone, so threads with different chunks write
    // separate bytes and need no lock.
    uint8_t* out = job.out + span.out_offset + local_first * bytes;
    if (job.info->block_side == 1) {
      const float* texels = span.level.texels + local_first * 4;
      const uint64_t count = local_end - local_first;
      if (job.settings->format == texkit_format_t::r9g9b9e5)
        texkit_pack_rgb9e5_texels(texels, count, out);
      else
        texkit_pack_unorm8(job.settings->format, texels, count, out);
    } else if (job.settings->format == texkit_format_t::bc6h_uf16) {
      uint16_t rgb[48];
      for (uint64_t u = local_first; u < local_end; ++u, out += bytes) {
        // Units count blocks along a row first: with 3 blocks per row, unit 7 is column 1 of row
        // 2.
        texkit_fetch_block_halves(span.level, uint32_t(u % span.blocks_wide), uint32_t(u / span.blocks_wide), rgb);
        texkit_bc6h_encode_block(rgb, job.settings->effort, out);
      }
    } else {
      uint8_t rgba[64];
      for (uint64_t u = local_first; u < local_end; ++u, out += bytes) {
        texkit_fetch_block(span.level, uint32_t(u % span.blocks_wide), uint32_t(u / span.blocks_wide), rgba);
        encode_block(job, rgba, out);
      }
    }
    first = level_end;
  }
}

bool valid_chain(const texkit_level_t* levels, uint32_t level_count) {
  if (!levels || level_count == 0 || level_count > texkit_max_levels) return false;
  for (uint32_t i = 0; i < level_count; ++i) {
    if (levels[i].width == 0 || levels[i].height == 0 || !levels[i].texels) return false;
    if (i > 0) {
      const uint32_t w = levels[i - 1].width / 2, h = levels[i - 1].height / 2;
      // Each side must be half the previous one, rounded down but at least 1: 5x3 is followed by
      // 2x1 and then 1x1.
      if (levels[i].width != (w > 0 ? w : 1) || levels[i].height != (h > 0 ? h : 1)) return false;
      // Halving 1x1 gives 1x1 again, so the size test alone would accept repeated 1x1 levels.
      if (levels[i - 1].width == 1 && levels[i - 1].height == 1) return false;
    }
  }
  return true;
}

}  // namespace

uint64_t texkit_level_bytes(texkit_format_t format, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || uint32_t(format) >= texkit_format_count) return 0;
  const texkit_format_info_t& info = texkit_format_info(format);
  const uint64_t side = info.block_side;
  // side is 64 bits wide, which keeps the sums and products from wrapping at 32 bits. A 5x5 BC1
  // level takes 2 * 2 * 8 = 32 bytes.
  return ((width + side - 1) / side) * ((height + side - 1) / side) * info.block_bytes;
}

// A result of 0 means failure, since a valid chain of a known format has at least one block or
// texel.
uint64_t texkit_chain_bytes(texkit_format_t format, const texkit_level_t* levels, uint32_t level_count) {
  if (!valid_chain(levels, level_count)) return 0;
  uint64_t total = 0;
  for (uint32_t i = 0; i < level_count; ++i) total += texkit_level_bytes(format, levels[i].width, levels[i].height);
  return total;
}

int texkit_encode_levels(const texkit_level_t* levels, uint32_t level_count, const texkit_settings_t& settings,
                         uint8_t* out, uint64_t out_size) {
  // The range check comes before the table lookup that uses the format. The table can also list a
  // format that has no encoder, which the encoded flag turns away with the same error.
  if (uint32_t(settings.format) >= texkit_format_count) return texkit_error_format_not_built;
  const texkit_format_info_t& info = texkit_format_info(settings.format);
  if (!info.encoded) return texkit_error_format_not_built;
  const uint64_t needed = texkit_chain_bytes(settings.format, levels, level_count);
  if (needed == 0 || !out || out_size < needed) return texkit_error_bad_chain;

  job_t* job = new (std::nothrow) job_t;
  if (!job) return texkit_error_out_of_memory;
  job->settings = &settings;
  job->info = &info;
  // The three-colour mode is for BC1 only. BC3's colour half is decoded with four colours whatever
  // the endpoint order, so such a block would show wrong colours there.
  job->bc1.three_colour_allowed = settings.format == texkit_format_t::bc1;
  job->bc1.effort = settings.effort;
  // No 8-bit alpha is below 0, so this leaves every texel opaque unless BC1 alpha is allowed. A
  // setting of 0.5 then becomes 128.
  job->bc1.alpha_threshold = 0;
  if (settings.format == texkit_format_t::bc1 && settings.bc1_alpha_allowed) {
    // The threshold in 8-bit steps: alpha below it is transparent.
    job->bc1.alpha_threshold = texkit_unorm8(settings.bc1_alpha_threshold);
  }
  job->bc7.mode_mask = settings.bc7_mode_mask;
  job->bc7.effort = settings.effort;
  job->out = out;
  job->span_count = level_count;
  uint64_t unit = 0, offset = 0;
  for (uint32_t i = 0; i < level_count; ++i) {
    level_span_t& span = job->spans[i];
    span.level = levels[i];
    // With a block side of 1 this is simply the width, so the same arithmetic serves blocks and
    // single texels.
    span.blocks_wide = (levels[i].width + info.block_side - 1) / info.block_side;
    span.units = uint64_t(span.blocks_wide) * ((levels[i].height + info.block_side - 1) / info.block_side);
    span.first_unit = unit;
    span.out_offset = offset;
    unit += span.units;
    offset += span.units * info.block_bytes;
  }
  texkit_run_chunks(unit, info.block_side == 1 ? texel_chunk_units : block_chunk_units, settings.thread_count,
                    run_units, job);
  // texkit_run_chunks returns only after its helpers are joined, so no thread still reads the job
  // here.
  delete job;
  return texkit_ok;
}

}  // namespace zarun

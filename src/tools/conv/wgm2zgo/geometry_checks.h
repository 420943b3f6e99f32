#pragma once
// The index checks of a parsed geometry before it is built. The geometry
// reader stores the file's indices as written; the builder uses them as
// array indices and lays out the part and locator tables from the parts'
// lists. This refuses, with an error "[wgm2zgo] <file_name>: ..." naming
// the piece, part or item and the value, every geometry in which:
// - a part's declared PieceCount or LocatorCount differs from its list;
// - a part names a piece or locator that the geometry does not have;
// - the parts' locator lists name more entries than the geometry has
//   locators (fewer leave zero records at the end of the table);
// - a piece holds fewer triangles or stream elements than its counts, or a
//   triangle corner is not below its piece's vertex count;
// and, for the skin the builder uses (the Skin paragraph's "_POSITION"
// stream, else the piece skins), in which a weight's bone is not below the
// geometry's bone count, or a clone's or piece-skin vertex is not below the
// vertex count of its piece (the pieces whose index field it names).
// Skin items are walked by the pairs stored, never by declared counts.
//
// Run right after the parse, before any pass reworks the geometry. The
// skeleton takes no index check here: its bones name their parents by
// name, which the builder resolves and checks.

#include "qvcore/formats/wyn/wgm_file.h"
#include "qvcore/formats/wyn/wsk_file.h"

namespace zarun {

// True when the geometry passes; false after the first fault's error.
bool check_geometry(const wgm_t& geometry, const wsk_t* skeleton);

// The merge and vertex cache passes take piece skin b to be piece b's, as
// the format writes them (one per piece, in piece order), and rework the
// two together. Run before either pass: refuses, with an error
// "[wgm2zgo] <file_name>: ...", a geometry whose piece skins do not line
// up so, which the passes would leave with skins naming other pieces' or
// old vertices. True when it has no piece skins or they line up.
bool check_piece_skin_order(const wgm_t& geometry);

}  // namespace zarun

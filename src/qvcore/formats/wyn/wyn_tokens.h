/*
 * One macro list holds the name and the spelling of each keyword, so the two stay paired wherever
 * the list is expanded. Here it is expanded into enumerators of wyn_token_t, which use only the
 * name. An entry's place in the list is its number, so inserting, removing or moving an entry
 * renumbers those behind it. The compile-time checks at the end pin the count and a few chosen
 * numbers against such changes.
 */
#pragma once
// Token numbers of the intermediate model text family (.wgm, .wsk, .wnm,
// .wtx, .wcl, .wfb): what the scanner hands to the grammar.
//
//   0          end of input
//   ':' '{' '}' '(' ')'   the character's own code
//   258-261    STRING, LONGSTRING, INTEGER, REAL (they carry a value)
//   262-267    start tokens: the format a caller names for a file; the scanner
//              delivers one before the file's first token
//   268-399    the 132 keywords, in the order of ZARUN_WYN_KEYWORDS

#include <cstdint>

// Every keyword as X(enum name, spelling), in token order from 268. The
// spelling is how the engine's exporters write it; matching ignores case.
#define ZARUN_WYN_KEYWORDS(X)                                                                                  \
  X(float, "FLOAT") X(float2, "FLOAT2") X(float3, "FLOAT3") X(float4, "FLOAT4") X(float5, "FLOAT5")            \
  X(float6, "FLOAT6") X(int, "INT") X(int2, "INT2") X(float4x4, "FLOAT4X4") X(quaternion, "QUATERNION")         \
  X(string, "STRING") X(vertex_count, "VertexCount") X(triangle_count, "TriangleCount")                       \
  X(material_count, "MaterialCount") X(piece_count, "PieceCount") X(part_count, "PartCount")                  \
  X(locator_count, "LocatorCount") X(piece_skin_count, "PieceSkinCount") X(bone_count, "BoneCount")           \
  X(stream_count, "StreamCount") X(item_count, "ItemCount") X(attribute_count, "AttributeCount")              \
  X(total_weight_count, "TotalWeightCount") X(total_clone_count, "TotalCloneCount")                           \
  X(bone_channel_count, "BoneChannelCount") X(custom_channel_count, "CustomChannelCount")                     \
  X(keyframe_count, "KeyframeCount") X(look_count, "LookCount") X(variant_count, "VariantCount")              \
  X(texture_count, "TextureCount") X(node_count, "NodeCount") X(terrain_point_count, "TerrainPointCount")     \
  X(terrain_point_variant_count, "TerrainPointVariantCount") X(nav_curve_count, "NavCurveCount")              \
  X(sign_count, "SignCount") X(spawn_point_count, "SpawnPointCount") X(semaphore_count, "SemaphoreCount")     \
  X(map_point_count, "MapPointCount") X(trigger_point_count, "TriggerPointCount")                             \
  X(next_curve_count, "NextCurveCount") X(prev_curve_count, "PrevCurveCount") X(alias_count, "AliasCount")    \
  X(intersection_count, "IntersectionCount") X(total_time, "TotalTime") X(header, "Header")                   \
  X(format_version, "FormatVersion") X(source, "Source") X(type, "Type") X(global, "Global")                  \
  X(material, "Material") X(auto_mat, "AutoMat") X(bones, "Bones") X(name, "Name") X(hookup, "Hookup")        \
  X(skeleton, "Skeleton") X(parent, "Parent") X(matrix, "Matrix") X(piece, "Piece") X(index, "Index")         \
  X(stream, "Stream") X(format, "Format") X(tag, "Tag") X(triangles, "Triangles") X(part, "Part")             \
  X(locator, "Locator") X(pieces, "Pieces") X(locators, "Locators") X(attribute, "Attribute")                 \
  X(value, "Value") X(skin, "Skin") X(skin_stream, "SkinStream") X(weights, "Weights") X(clones, "Clones")    \
  X(bone_channel, "BoneChannel") X(custom_channel, "CustomChannel") X(look, "Look") X(variant, "Variant")     \
  X(effect, "Effect") X(alias, "Alias") X(content, "Content") X(texture, "Texture") X(position, "Position")   \
  X(direction, "Direction") X(rotation, "Rotation") X(scale, "Scale") X(roll, "Roll")                         \
  X(parameters, "Parameters") X(weight, "Weight") X(input_lanes, "InputLanes") X(output_lanes, "OutputLanes") \
  X(curve, "Curve") X(leads_to_nodes, "LeadsToNodes") X(next_curves, "NextCurves")                            \
  X(prev_curves, "PrevCurves") X(length, "Length") X(bezier, "Bezier") X(model, "Model") X(sign, "Sign")      \
  X(spawn_point, "SpawnPoint") X(semaphore, "Semaphore") X(map_point, "MapPoint")                             \
  X(map_visual_flags, "MapVisualFlags") X(map_nav_flags, "MapNavFlags") X(neighbours, "Neighbours")           \
  X(node, "Node") X(start, "Start") X(end, "End") X(flags, "Flags") X(aliases, "Aliases")                     \
  X(semaphore_id, "SemaphoreId") X(intervals, "Intervals") X(cycle, "Cycle") X(profile, "Profile")            \
  X(model_override, "ModelOverride") X(semaphore_variant, "SemaphoreVariant") X(traffic_rule, "TrafficRule")  \
  X(trigger_point, "TriggerPoint") X(trigger_id, "TriggerId") X(trigger_action, "TriggerAction")              \
  X(trigger_range, "TriggerRange") X(trigger_reset_delay, "TriggerResetDelay")                                \
  X(trigger_reset_dist, "TriggerResetDist") X(convex_piece, "ConvexPiece") X(intersection, "Intersection")    \
  X(inter_curve_id, "InterCurveId") X(inter_position, "InterPosition") X(inter_radius, "InterRadius")         \
  X(piece_skin, "PieceSkin") X(piece_skin_stream, "PieceSkinStream")                                          \
  X(total_vertex_index_count, "TotalVertexIndexCount") X(vertex_indices, "VertexIndices")                     \
  X(dependency, "Dependency")

namespace zarun {

// The enum is unscoped, so its values convert to the uint32_t that the scanner returns without a
// cast. Its enumerators land directly in the namespace, which is why they carry the prefixes
// wyn_token_ and wyn_kw_.
enum wyn_token_t : uint32_t {
  wyn_token_end = 0,
  // These codes lie between 40 and 125, so they cannot meet the numbers from 258 up.
  wyn_token_open_paren = '(',
  wyn_token_close_paren = ')',
  wyn_token_colon = ':',
  wyn_token_open_brace = '{',
  wyn_token_close_brace = '}',
  // Numbering from 258 stays above any single byte value (0 to 255). This is the token for quoted
  // text; wyn_kw_string (278) is the written word STRING, a different token that carries no value.
  wyn_token_string = 258,
  wyn_token_long_string = 259,
  wyn_token_integer = 260,
  wyn_token_real = 261,
  // These six have no spelling in a file. The caller passes one to the scanner's begin, and
  // wyn_input.cpp ties each to one root type. They must stay below wyn_token_first_keyword.
  wyn_token_start_geometry = 262,
  wyn_token_start_skeleton = 263,
  wyn_token_start_animation = 264,
  wyn_token_start_text_model = 265,
  wyn_token_start_collision = 266,
  wyn_token_start_prefab = 267,
  // A second name for the number of wyn_kw_float, used as the base for counting keywords.
  wyn_token_first_keyword = 268,
  // An enumerator without a value takes the previous one plus 1. Without this step back the list
  // would continue from wyn_token_first_keyword and wyn_kw_float would be 269. The value equals
  // wyn_token_start_prefab, so it must not be used as a token of its own.
  wyn_kw_before_first = 267,  // so that the first keyword below is 268
// Pasting the prefix on makes valid names out of entries such as float and int, which are reserved
// words in C++. For example, X(float4x4, "FLOAT4X4") becomes wyn_kw_float4x4, the ninth entry,
// with the value 276.
#define ZARUN_WYN_KEYWORD_ENUM(name, spelling) wyn_kw_##name,
  ZARUN_WYN_KEYWORDS(ZARUN_WYN_KEYWORD_ENUM)
#undef ZARUN_WYN_KEYWORD_ENUM
      wyn_token_after_last_keyword,
};

// The enumerator behind the list is 400, one past wyn_kw_dependency, so this is 400 - 268 = 132.
inline constexpr uint32_t wyn_keyword_count = wyn_token_after_last_keyword - wyn_token_first_keyword;
// Fails to compile when an entry is added or removed without updating the number here.
static_assert(wyn_keyword_count == 132);
// The count alone would miss a reordering. These checks catch an entry that moves across a pinned
// one, but swapping two neighbours between pins, such as float2 and float3, passes, so the order
// there has to be kept by hand.
static_assert(wyn_kw_float == 268 && wyn_kw_string == 278 && wyn_kw_vertex_count == 279 && wyn_kw_header == 312 &&
              wyn_kw_material == 317 && wyn_kw_piece_skin == 395 && wyn_kw_dependency == 399);

}  // namespace zarun

# AutoMat contents of text models with the two user materials they may link,
# through the model converter's AutoMat resolution into memory:
#   scripts/fuzz 600 auto_material_fuzz
file(GLOB ZARUN_FUZZ_XMAT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/qvutils/xmat/*.cpp)
set(ZARUN_WTX2ZDX_DIR ${PROJECT_SOURCE_DIR}/src/tools/conv/wtx2zdx)
file(GLOB ZARUN_WTX2ZDX_FUZZ_SOURCES CONFIGURE_DEPENDS ${ZARUN_WTX2ZDX_DIR}/*.cpp)
list(FILTER ZARUN_WTX2ZDX_FUZZ_SOURCES EXCLUDE REGEX "/wtx2zdx\\.cpp$")
add_executable(auto_material_fuzz ${CMAKE_CURRENT_LIST_DIR}/auto_material_fuzz.cpp
  $<TARGET_OBJECTS:zarun_fuzz_units> ${ZARUN_FUZZ_XMAT_SOURCES} ${ZARUN_WTX2ZDX_FUZZ_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/material_textures.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/texture_lookup_list.cpp)
target_include_directories(auto_material_fuzz PRIVATE ${ZARUN_WTX2ZDX_DIR})
target_compile_options(auto_material_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_compile_definitions(auto_material_fuzz PRIVATE ZARUN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_link_options(auto_material_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(auto_material_fuzz PRIVATE qvcore)

# Text models through the model descriptor writer into memory, with their
# materials generated against a fixed lookup tree:
#   scripts/fuzz 600 wtx_model_fuzz
file(GLOB ZARUN_FUZZ_XMAT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/qvutils/xmat/*.cpp)
set(ZARUN_WTX2ZDX_DIR ${PROJECT_SOURCE_DIR}/src/tools/conv/wtx2zdx)
file(GLOB ZARUN_WTX2ZDX_FUZZ_SOURCES CONFIGURE_DEPENDS ${ZARUN_WTX2ZDX_DIR}/*.cpp)
list(FILTER ZARUN_WTX2ZDX_FUZZ_SOURCES EXCLUDE REGEX "/wtx2zdx\\.cpp$")
add_executable(wtx_model_fuzz ${CMAKE_CURRENT_LIST_DIR}/wtx_model_fuzz.cpp
  $<TARGET_OBJECTS:zarun_fuzz_units> ${ZARUN_FUZZ_XMAT_SOURCES} ${ZARUN_WTX2ZDX_FUZZ_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/material_textures.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/texture_lookup_list.cpp)
target_include_directories(wtx_model_fuzz PRIVATE ${ZARUN_WTX2ZDX_DIR})
target_compile_options(wtx_model_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_compile_definitions(wtx_model_fuzz PRIVATE ZARUN_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
  ZARUN_TEST_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/data")
target_link_options(wtx_model_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wtx_model_fuzz PRIVATE qvcore)

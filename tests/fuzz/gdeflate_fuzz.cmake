# The GDeflate tile decoder and tile streams:
#   scripts/fuzz 600 gdeflate_fuzz
# The code under test is compiled into the target itself so that it carries
# the fuzzer's coverage instrumentation.
add_executable(gdeflate_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/gdeflate_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/gdeflate_decoder.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/gdeflate_tile_stream.cpp)
target_include_directories(gdeflate_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(gdeflate_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_options(gdeflate_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})

# The compiled geometry builder over parsed geometry and skeleton texts,
# after the rework passes that the input's first byte selects:
#   FUZZ_JOBS=2 scripts/fuzz 900 wgm2zgo_build_fuzz
# The reader's and the builder's sources are compiled here with the
# fuzzer's instrumentation; the rest comes from qvcore.
file(GLOB ZARUN_FUZZ_WGM2ZGO_WYN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/*.cpp)
file(GLOB ZARUN_FUZZ_WGM2ZGO_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tools/conv/wgm2zgo/*.cpp)
# The program's `main` is not part of what is fuzzed.
list(FILTER ZARUN_FUZZ_WGM2ZGO_SOURCES EXCLUDE REGEX "/wgm2zgo\\.cpp$")
add_executable(wgm2zgo_build_fuzz ${CMAKE_CURRENT_LIST_DIR}/wgm2zgo_build_fuzz.cpp ${ZARUN_FUZZ_WGM2ZGO_WYN_SOURCES}
  ${ZARUN_FUZZ_WGM2ZGO_SOURCES} ${PROJECT_SOURCE_DIR}/src/qvcore/units/parse_float_token.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/math/bounds.cpp)
target_include_directories(wgm2zgo_build_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/wgm2zgo)
target_compile_options(wgm2zgo_build_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(wgm2zgo_build_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wgm2zgo_build_fuzz PRIVATE qvcore)

# The prefab converter from the text on: the prefab reader, the terrain check,
# the prefab checks and the whole build into a memory file:
#   scripts/fuzz 600 wfb2zfb_fuzz
# The reader's and the converter's sources are compiled here with the
# fuzzer's instrumentation (not the program's main); the rest comes from
# qvcore.
file(GLOB ZARUN_WFB2ZFB_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tools/conv/wfb2zfb/*.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/*.cpp)
list(FILTER ZARUN_WFB2ZFB_FUZZ_SOURCES EXCLUDE REGEX "/wfb2zfb\\.cpp$")
add_executable(wfb2zfb_fuzz ${CMAKE_CURRENT_LIST_DIR}/wfb2zfb_fuzz.cpp ${ZARUN_WFB2ZFB_FUZZ_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/parse_float_token.cpp)
target_include_directories(wfb2zfb_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/wfb2zfb)
target_compile_options(wfb2zfb_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(wfb2zfb_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wfb2zfb_fuzz PRIVATE qvcore)

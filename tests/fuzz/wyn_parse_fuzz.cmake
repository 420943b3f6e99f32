# The reader of the intermediate model text family (scanner, grammar, item
# streams, skins):
#   FUZZ_JOBS=2 scripts/fuzz 900 wyn_parse_fuzz
# The reader's own sources are compiled here with the fuzzer's
# instrumentation; the rest comes from qvcore.
file(GLOB ZARUN_FUZZ_WYN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/*.cpp)
add_executable(wyn_parse_fuzz ${CMAKE_CURRENT_LIST_DIR}/wyn_parse_fuzz.cpp ${ZARUN_FUZZ_WYN_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/parse_float_token.cpp)
target_compile_options(wyn_parse_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(wyn_parse_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wyn_parse_fuzz PRIVATE qvcore)

# The scanner of the intermediate model text family:
#   scripts/fuzz 600 wyn_scanner_fuzz
# The scanner's own sources are compiled here with the fuzzer's
# instrumentation; the rest comes from qvcore.
add_executable(wyn_scanner_fuzz ${CMAKE_CURRENT_LIST_DIR}/wyn_scanner_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/wyn_scanner.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/wyn_keywords.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/parse_float_token.cpp)
target_compile_options(wyn_scanner_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(wyn_scanner_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wyn_scanner_fuzz PRIVATE qvcore)

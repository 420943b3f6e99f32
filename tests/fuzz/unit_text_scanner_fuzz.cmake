# The text unit scanner and reader:
#   CXX=clang++ cmake -S . -B build-fuzz -G Ninja
#   ninja -C build-fuzz unit_text_scanner_fuzz
#   build-fuzz/tests/fuzz/unit_text_scanner_fuzz -max_total_time=600 -dict=tests/fuzz/unit_text.dict <corpus dir>
# The scanner's own sources are compiled into the target so that they carry
# the fuzzer's coverage instrumentation; the rest comes from qvcore.
set(ZARUN_UNIT_TEXT_SOURCES
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/parse_float_token.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_text_expect.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_text_numbers.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_text_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_text_scanner.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_text_unquote.cpp)
add_executable(unit_text_scanner_fuzz ${CMAKE_CURRENT_LIST_DIR}/unit_text_scanner_fuzz.cpp ${ZARUN_UNIT_TEXT_SOURCES})
target_compile_options(unit_text_scanner_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(unit_text_scanner_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(unit_text_scanner_fuzz PRIVATE qvcore)

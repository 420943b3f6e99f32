# The binary unit reader, through unit file loading:
#   CXX=clang++ cmake -S . -B build-fuzz -G Ninja
#   ninja -C build-fuzz unit_binary_reader_fuzz
#   build-fuzz/tests/fuzz/unit_binary_reader_fuzz -max_total_time=600 -dict=tests/fuzz/unit_binary.dict \
#       <corpus dir> tests/fuzz/unit_binary_seeds
# The reader's and the loader's sources are compiled into the target so that
# they carry the fuzzer's coverage instrumentation; the rest comes from qvcore.
set(ZARUN_UNIT_BINARY_SOURCES
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_binary_format.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_binary_reader.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_load.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_load_binary_items.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_load_file.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_load_values.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_save.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/units/unit_text_write.cpp)
add_executable(unit_binary_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/unit_binary_reader_fuzz.cpp ${ZARUN_UNIT_BINARY_SOURCES})
target_compile_options(unit_binary_reader_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(unit_binary_reader_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(unit_binary_reader_fuzz PRIVATE qvcore)
target_include_directories(unit_binary_reader_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)

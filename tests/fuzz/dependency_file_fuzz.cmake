# The dependency file reader:
#   scripts/fuzz 600 dependency_file_fuzz
# The reader's sources are compiled into the target so that they carry the
# fuzzer's coverage instrumentation; the rest comes from qvcore.
add_executable(dependency_file_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/dependency_file_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/dependency_file.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/dependency_record.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/fs_read_lines.cpp)
target_compile_options(dependency_file_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(dependency_file_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(dependency_file_fuzz PRIVATE qvcore)

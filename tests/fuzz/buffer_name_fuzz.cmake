# The buffer-file names found in the cache and dependency trees:
#   scripts/fuzz 600 buffer_name_fuzz
# The backend's source is compiled into the target so that it carries the
# fuzzer's coverage instrumentation; the rest comes from qvcore.
add_executable(buffer_name_fuzz ${CMAKE_CURRENT_LIST_DIR}/buffer_name_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/sysfs_backend.cpp)
target_compile_options(buffer_name_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(buffer_name_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(buffer_name_fuzz PRIVATE qvcore)

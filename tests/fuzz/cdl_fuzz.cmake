# The command-line table: the input's NUL-separated texts as arguments.
#   scripts/fuzz 600 cdl_fuzz
add_executable(cdl_fuzz ${CMAKE_CURRENT_LIST_DIR}/cdl_fuzz.cpp ${PROJECT_SOURCE_DIR}/src/qvcore/core/cdl.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/strings/utf8.cpp)
target_compile_options(cdl_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(cdl_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(cdl_fuzz PRIVATE qvcore)

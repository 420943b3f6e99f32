# The Targa header reader and the check of a file's pixel data against its
# header, on arbitrary bytes:
#   scripts/fuzz 600 tga_header_fuzz
add_executable(tga_header_fuzz ${CMAKE_CURRENT_LIST_DIR}/tga_header_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/tga_reader.cpp)
target_include_directories(tga_header_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(tga_header_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(tga_header_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(tga_header_fuzz PRIVATE qvcore)

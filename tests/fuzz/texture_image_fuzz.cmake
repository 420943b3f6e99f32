# The first half of loading a texture image from bytes: the pixel-data checks
# of Targa and Radiance files, the private stb_image build, the Targa
# cross-check and the size and format checks:
#   scripts/fuzz 600 texture_image_fuzz
add_executable(texture_image_fuzz ${CMAKE_CURRENT_LIST_DIR}/texture_image_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/source_image.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/image_decode_stb.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/radiance_check.cpp
  ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/tga_reader.cpp)
target_include_directories(texture_image_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(texture_image_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(texture_image_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
# The rest of the converter (the chain and the output, which the decoded
# image is not handed to here) from its library.
target_link_libraries(texture_image_fuzz PRIVATE texdup_lib qvcore texkit)
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/image_decode_stb.cpp TARGET_DIRECTORY texture_image_fuzz
  PROPERTIES COMPILE_OPTIONS "-fwrapv;-fno-sanitize=signed-integer-overflow;-Wno-unused-function")

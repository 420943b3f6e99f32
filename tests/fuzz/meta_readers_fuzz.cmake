# The file metadata readers (TOBJ, DDS, stb_image probes, compiled animation
# and geometry headers):
#   scripts/fuzz 600 meta_readers_fuzz
# The first input byte picks the reader (0 .tobj, 1 .dds, 2 .jpg, 3 .png,
# 4 .tga, 5 .pnm, 6 .mask, 7 .zan, 8 .zgo, 9 other), the second the
# compression. The readers and stb_image are compiled into the target so that
# they carry the fuzzer's coverage instrumentation; the rest comes from qvcore.
add_executable(meta_readers_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/meta_readers_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/fs_meta.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/fs_meta_dds.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/fs_meta_stb.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/ufs/fs_meta_tobj.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/formats/stb_image.cpp)
target_compile_options(meta_readers_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(meta_readers_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_include_directories(meta_readers_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(meta_readers_fuzz PRIVATE qvcore)
# Its header numbers wrap on overflow (as in the library build); everything
# else stays checked.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/qvcore/formats/stb_image.cpp TARGET_DIRECTORY meta_readers_fuzz
  PROPERTIES COMPILE_OPTIONS "-fwrapv;-fno-sanitize=signed-integer-overflow")

# texkit's decoders and its DDS header reader on arbitrary bytes:
#   scripts/fuzz 600 texkit_decode_fuzz
# texkit is compiled into the target so that it carries the fuzzer's
# coverage instrumentation; its threads come from the platform layer.
file(GLOB TEXKIT_FUZZ_SOURCES ${PROJECT_SOURCE_DIR}/src/texkit/*.cpp)
add_executable(texkit_decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/texkit_decode_fuzz.cpp ${TEXKIT_FUZZ_SOURCES})
target_include_directories(texkit_decode_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(texkit_decode_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(texkit_decode_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(texkit_decode_fuzz PRIVATE zarun_platform)

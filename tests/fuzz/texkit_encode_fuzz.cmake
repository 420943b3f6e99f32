# texkit's encoders on small float images with NaN, infinities, huge and
# negative values, every built format, decoded again:
#   scripts/fuzz 600 texkit_encode_fuzz
file(GLOB TEXKIT_FUZZ_SOURCES ${PROJECT_SOURCE_DIR}/src/texkit/*.cpp)
add_executable(texkit_encode_fuzz ${CMAKE_CURRENT_LIST_DIR}/texkit_encode_fuzz.cpp ${TEXKIT_FUZZ_SOURCES})
target_include_directories(texkit_encode_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(texkit_encode_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(texkit_encode_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(texkit_encode_fuzz PRIVATE zarun_platform)

# The texture-object definition reader:
#   scripts/fuzz 600 texobj_parse_fuzz
# The reader's sources are compiled into the target so that they carry the
# fuzzer's coverage instrumentation; the rest comes from qvcore.
file(GLOB ZARUN_TEXOBJ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/formats/texobj/*.cpp)
add_executable(texobj_parse_fuzz ${CMAKE_CURRENT_LIST_DIR}/texobj_parse_fuzz.cpp ${ZARUN_TEXOBJ_SOURCES})
target_compile_options(texobj_parse_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(texobj_parse_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(texobj_parse_fuzz PRIVATE qvcore)

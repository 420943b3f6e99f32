# lexdup's material-text reader:
#   scripts/fuzz 600 material_text_fuzz
# The reader's sources are compiled into the target so that they carry the
# fuzzer's coverage instrumentation; the rest comes from qvcore.
set(ZARUN_LEXDUP_DIR ${PROJECT_SOURCE_DIR}/src/tools/conv/lexdup)
add_executable(material_text_fuzz
  ${CMAKE_CURRENT_LIST_DIR}/material_text_fuzz.cpp
  ${ZARUN_LEXDUP_DIR}/mat_text_scanner.cpp
  ${ZARUN_LEXDUP_DIR}/mat_text.cpp
  ${ZARUN_LEXDUP_DIR}/text_file_check.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/parsing/text_parse_context.cpp)
target_include_directories(material_text_fuzz PRIVATE ${ZARUN_LEXDUP_DIR})
target_compile_options(material_text_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(material_text_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(material_text_fuzz PRIVATE qvcore)

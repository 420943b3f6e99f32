# Material files (.umat, .amat) through the readers into materials, written
# as runtime material texts that lexdup's reader must accept:
#   scripts/fuzz 600 material_file_fuzz
file(GLOB ZARUN_FUZZ_XMAT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/qvutils/xmat/*.cpp)
set(ZARUN_LEXDUP_DIR ${PROJECT_SOURCE_DIR}/src/tools/conv/lexdup)
add_executable(material_file_fuzz ${CMAKE_CURRENT_LIST_DIR}/material_file_fuzz.cpp
  $<TARGET_OBJECTS:zarun_fuzz_units> ${ZARUN_FUZZ_XMAT_SOURCES}
  ${ZARUN_LEXDUP_DIR}/mat_text_scanner.cpp
  ${ZARUN_LEXDUP_DIR}/mat_text.cpp
  ${ZARUN_LEXDUP_DIR}/text_file_check.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/parsing/text_parse_context.cpp)
target_include_directories(material_file_fuzz PRIVATE ${ZARUN_LEXDUP_DIR})
target_compile_options(material_file_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_compile_definitions(material_file_fuzz PRIVATE ZARUN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_link_options(material_file_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(material_file_fuzz PRIVATE qvcore)

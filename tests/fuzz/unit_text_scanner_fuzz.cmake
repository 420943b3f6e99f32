# The text unit scanner and reader:
#   scripts/fuzz 600 unit_text_scanner_fuzz
add_executable(unit_text_scanner_fuzz ${CMAKE_CURRENT_LIST_DIR}/unit_text_scanner_fuzz.cpp $<TARGET_OBJECTS:zarun_fuzz_units>)
target_compile_options(unit_text_scanner_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(unit_text_scanner_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(unit_text_scanner_fuzz PRIVATE qvcore)

# Text unit loading into a unit system (scanner, reader, loader, values):
#   scripts/fuzz 600 unit_text_load_fuzz
add_executable(unit_text_load_fuzz ${CMAKE_CURRENT_LIST_DIR}/unit_text_load_fuzz.cpp $<TARGET_OBJECTS:zarun_fuzz_units>)
target_compile_options(unit_text_load_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(unit_text_load_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(unit_text_load_fuzz PRIVATE qvcore)

# The binary unit reader, through unit file loading:
#   scripts/fuzz 600 unit_binary_reader_fuzz
add_executable(unit_binary_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/unit_binary_reader_fuzz.cpp $<TARGET_OBJECTS:zarun_fuzz_units>)
target_compile_options(unit_binary_reader_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(unit_binary_reader_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(unit_binary_reader_fuzz PRIVATE qvcore)
target_include_directories(unit_binary_reader_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)

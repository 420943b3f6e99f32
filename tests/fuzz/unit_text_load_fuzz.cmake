# Text unit loading into a unit system (scanner, reader, loader, values):
#   CXX=clang++ cmake -S . -B build-fuzz -G Ninja
#   ninja -C build-fuzz unit_text_load_fuzz
#   build-fuzz/tests/fuzz/unit_text_load_fuzz -max_total_time=600 -malloc_limit_mb=1048576 \
#     -dict=tests/fuzz/unit_text_load.dict <copy of tests/fuzz/corpus/unit_text_load>
# The unit system's sources are compiled into the target so that they carry
# the fuzzer's coverage instrumentation; the rest comes from qvcore.
file(GLOB ZARUN_UNIT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/units/*.cpp)
add_executable(unit_text_load_fuzz ${CMAKE_CURRENT_LIST_DIR}/unit_text_load_fuzz.cpp ${ZARUN_UNIT_SOURCES})
target_compile_options(unit_text_load_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(unit_text_load_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(unit_text_load_fuzz PRIVATE qvcore)

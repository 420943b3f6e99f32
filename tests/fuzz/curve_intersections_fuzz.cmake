# The curve intersection search of the prefab converter:
#   scripts/fuzz 600 curve_intersections_fuzz
# The converter's sources are compiled into the target so that they carry the
# fuzzer's coverage instrumentation; the rest comes from qvcore.
file(GLOB ZARUN_WFB2ZFB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tools/conv/wfb2zfb/*.cpp)
# Not the program's main.
list(FILTER ZARUN_WFB2ZFB_SOURCES EXCLUDE REGEX "/wfb2zfb\\.cpp$")
add_executable(curve_intersections_fuzz ${CMAKE_CURRENT_LIST_DIR}/curve_intersections_fuzz.cpp ${ZARUN_WFB2ZFB_SOURCES})
target_include_directories(curve_intersections_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/wfb2zfb)
target_compile_options(curve_intersections_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(curve_intersections_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(curve_intersections_fuzz PRIVATE qvcore)

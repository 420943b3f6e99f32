# The compiled animation builder over parsed animation and skeleton texts:
#   scripts/fuzz 600 wnm2zan_fuzz
# The builder and the intermediate reader are compiled here with the fuzzer's
# instrumentation; the rest comes from qvcore.
file(GLOB ZARUN_FUZZ_WNM2ZAN_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/*.cpp)
add_executable(wnm2zan_fuzz ${CMAKE_CURRENT_LIST_DIR}/wnm2zan_fuzz.cpp ${ZARUN_FUZZ_WNM2ZAN_SOURCES}
  ${PROJECT_SOURCE_DIR}/src/tools/conv/wnm2zan/zan_builder.cpp ${PROJECT_SOURCE_DIR}/src/qvcore/units/parse_float_token.cpp)
target_include_directories(wnm2zan_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/wnm2zan)
target_compile_options(wnm2zan_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(wnm2zan_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wnm2zan_fuzz PRIVATE qvcore)

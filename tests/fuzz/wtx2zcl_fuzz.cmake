# The collision converter from the two texts on: a text model, "%%", then a
# collision file; both readers, then the whole compiled collision into a
# memory file, with the material system running over the shipped
# declarations for AutoMat substances:
#   scripts/fuzz 600 wtx2zcl_fuzz
file(GLOB ZARUN_WTX2ZCL_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tools/conv/wtx2zcl/*.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/formats/wyn/*.cpp ${PROJECT_SOURCE_DIR}/src/qvcore/qvutils/xmat/*.cpp)
list(FILTER ZARUN_WTX2ZCL_FUZZ_SOURCES EXCLUDE REGEX "/wtx2zcl\\.cpp$")
add_executable(wtx2zcl_fuzz ${CMAKE_CURRENT_LIST_DIR}/wtx2zcl_fuzz.cpp ${ZARUN_WTX2ZCL_FUZZ_SOURCES}
  $<TARGET_OBJECTS:zarun_fuzz_units>)
target_include_directories(wtx2zcl_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/wtx2zcl)
target_compile_definitions(wtx2zcl_fuzz PRIVATE ZARUN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_compile_options(wtx2zcl_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(wtx2zcl_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(wtx2zcl_fuzz PRIVATE qvcore)

# Effect names against the shipped effect declarations:
#   scripts/fuzz 600 effect_name_fuzz
file(GLOB ZARUN_FUZZ_XMAT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/qvutils/xmat/*.cpp)
add_executable(effect_name_fuzz ${CMAKE_CURRENT_LIST_DIR}/effect_name_fuzz.cpp
  $<TARGET_OBJECTS:zarun_fuzz_units> ${ZARUN_FUZZ_XMAT_SOURCES})
target_compile_options(effect_name_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_compile_definitions(effect_name_fuzz PRIVATE ZARUN_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_link_options(effect_name_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(effect_name_fuzz PRIVATE qvcore)

# Effect declaration files through the material declaration manager, then the
# effect names of what they declare:
#   scripts/fuzz 600 effect_declarations_fuzz
file(GLOB ZARUN_FUZZ_XMAT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/qvcore/qvutils/xmat/*.cpp)
add_executable(effect_declarations_fuzz ${CMAKE_CURRENT_LIST_DIR}/effect_declarations_fuzz.cpp
  $<TARGET_OBJECTS:zarun_fuzz_units> ${ZARUN_FUZZ_XMAT_SOURCES})
target_compile_options(effect_declarations_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(effect_declarations_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(effect_declarations_fuzz PRIVATE qvcore)

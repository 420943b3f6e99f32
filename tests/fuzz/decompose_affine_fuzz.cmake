# The affine matrix decomposition: any bit pattern of sixteen floats must end
# (libFuzzer's timeout catches an iteration that does not):
#   scripts/fuzz 600 decompose_affine_fuzz
add_executable(decompose_affine_fuzz ${CMAKE_CURRENT_LIST_DIR}/decompose_affine_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/math/decompose_affine.cpp)
target_compile_options(decompose_affine_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(decompose_affine_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(decompose_affine_fuzz PRIVATE qvcore)

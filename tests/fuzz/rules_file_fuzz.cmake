# The rules file: loading, the rules' converter commands and the rule lookups.
#   scripts/fuzz 600 rules_file_fuzz
add_executable(rules_file_fuzz ${CMAKE_CURRENT_LIST_DIR}/rules_file_fuzz.cpp $<TARGET_OBJECTS:zarun_fuzz_units>
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/conversion_config.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/conversion_rule_lookup.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/conversion_rules.cpp
  ${PROJECT_SOURCE_DIR}/src/qvcore/conversion/conversion_task.cpp)
target_compile_options(rules_file_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(rules_file_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(rules_file_fuzz PRIVATE qvcore)

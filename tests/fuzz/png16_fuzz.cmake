# The PNG normal-map reader and the normal chain built from what it reads:
#   scripts/fuzz 600 png16_fuzz
# The texture converter's sources are compiled into the target so that they
# carry the fuzzer's coverage instrumentation; the rest comes from qvcore,
# texkit and libpng.
find_package(PNG REQUIRED)
file(GLOB ZARUN_TEXDUP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/*.cpp)
# The program's main is the fuzzer's.
list(FILTER ZARUN_TEXDUP_SOURCES EXCLUDE REGEX "/texdup\\.cpp$")
add_executable(png16_fuzz ${CMAKE_CURRENT_LIST_DIR}/png16_fuzz.cpp ${ZARUN_TEXDUP_SOURCES})
target_include_directories(png16_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/src/tools/conv/texdup ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(png16_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS} -fno-exceptions)
target_link_options(png16_fuzz PRIVATE ${ZARUN_FUZZ_FLAGS})
target_link_libraries(png16_fuzz PRIVATE qvcore texkit PNG::PNG)
# The private stb_image build: header numbers wrap, as in the program.
set_source_files_properties(${PROJECT_SOURCE_DIR}/src/tools/conv/texdup/image_decode_stb.cpp TARGET_DIRECTORY png16_fuzz
  PROPERTIES COMPILE_OPTIONS "-fwrapv;-fno-sanitize=signed-integer-overflow;-Wno-unused-function")

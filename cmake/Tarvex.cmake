# Helpers shared by every library and its tests.

# tarvex_add_library(<Name> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [RESOURCES <qrc...>])
# Builds every .cpp/.h below TarvexLibs/<Name>/ except tests/ into one shared library.
# Headers are included as "<Name>/path/File.h"; the export macro is <NAME>_EXPORT from
# "<Name>/<name>_export.h".
function(tarvex_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;RESOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${dir}/*.cpp ${dir}/*.h ${dir}/*.hpp)
  list(FILTER srcs EXCLUDE REGEX "/tests/")
  add_library(${name} SHARED ${srcs} ${ARG_RESOURCES})
  string(TOLOWER ${name} lower)
  generate_export_header(${name}
    EXPORT_FILE_NAME ${CMAKE_CURRENT_BINARY_DIR}/include/${name}/${lower}_export.h)
  target_include_directories(${name} PUBLIC
    ${PROJECT_SOURCE_DIR}/TarvexLibs
    ${CMAKE_CURRENT_BINARY_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
endfunction()

# tarvex_add_tests(<Lib> [LIBS <extra targets...>] [LABELS <labels>])
# One executable per tests/tst_*.cpp, so a test file that does not compile breaks only itself.
# Each test runs headless and gets a private temporary and runtime folder.
function(tarvex_add_tests lib)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(exe ${lib}_${base})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${lib} ${ARG_LIBS} TarvexTestMain)
    tarvex_discover(${exe} "${ARG_LABELS}")
  endforeach()
endfunction()

function(tarvex_discover exe labels)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()

# tarvex_add_sanitized_test(<Lib> <tests/tst_X.cpp> [LIBS <extra targets...>])
# Builds the library's own sources together with one test under AddressSanitizer and
# UndefinedBehaviorSanitizer, so an out-of-range read inside the library fails the test.
# Its tests carry the label "sanitizer" and the prefix "asan.".
function(tarvex_add_sanitized_test lib src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT TARVEX_SANITIZER_TESTS)
    return()
  endif()
  get_filename_component(base ${src} NAME_WE)
  set(exe ${lib}_${base}_asan)
  get_target_property(libsrcs ${lib} SOURCES)
  get_target_property(libdeps ${lib} LINK_LIBRARIES)
  get_target_property(libincs ${lib} INCLUDE_DIRECTORIES)
  string(TOUPPER ${lib} upper)
  add_executable(${exe} ${libsrcs} ${CMAKE_CURRENT_SOURCE_DIR}/${src})
  target_include_directories(${exe} PRIVATE ${libincs})
  target_compile_definitions(${exe} PRIVATE ${upper}_STATIC_DEFINE)
  target_link_libraries(${exe} PRIVATE ${libdeps} ${ARG_LIBS} TarvexTestMain)
  set(san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_compile_options(${exe} PRIVATE ${san})
  target_link_options(${exe} PRIVATE ${san})
  gtest_discover_tests(${exe} TEST_PREFIX "asan." DISCOVERY_TIMEOUT 30
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
               TIMEOUT 120 LABELS sanitizer)
endfunction()

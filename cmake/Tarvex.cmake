# Helpers shared by every library and its tests.
#
# Build time matters: CI may have two cores, so every library is compiled once per
# configuration (plain, and once more under the sanitizers where a sanitized test asks for it),
# each library's tests link into one executable, debug information is kept to line tables, the
# common third-party headers are precompiled and the linker is mold or lld where present.
# scripts/ci-time measures the effect.

# A faster linker than the default one where the machine has it (scripts/setup installs mold).
set(TARVEX_LINKER "auto" CACHE STRING "Linker for -fuse-ld= (auto: mold, else lld, else the default)")
include(CheckLinkerFlag)
if(TARVEX_LINKER STREQUAL "auto")
  foreach(candidate mold lld)
    check_linker_flag(CXX -fuse-ld=${candidate} TARVEX_HAVE_LD_${candidate})
    if(TARVEX_HAVE_LD_${candidate})
      set(tarvex_linker ${candidate})
      break()
    endif()
  endforeach()
elseif(TARVEX_LINKER)
  set(tarvex_linker ${TARVEX_LINKER})
endif()
if(tarvex_linker AND NOT tarvex_linker STREQUAL "default")
  add_link_options(-fuse-ld=${tarvex_linker})
  message(STATUS "Linker: ${tarvex_linker}")
endif()

# Line tables (-g1) instead of full debug information: backtraces and profiles keep file and
# line, the objects are a quarter of the size, and compiling and linking take far less time.
option(TARVEX_FULL_DEBUG_INFO "Full debug information (-g) in RelWithDebInfo and Debug builds" OFF)
if(NOT TARVEX_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
endif()

# Test code itself is compiled with -Og: the code under test keeps the build type's optimisation,
# while the test files (GoogleTest macros, many small functions) compile in about 70 % of the time.
set(TARVEX_TEST_CODE_FLAGS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)

# The sanitized copies of the libraries are compiled with -Og as well: under the sanitizers -O2
# spends most of its time optimising instrumented template code (the JSON contracts), and -Og
# compiles those files about three times faster while the sanitized tests run about as fast.
set(TARVEX_SANITIZED_LIBRARY_FLAGS $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)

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
# Links every tests/tst_*.cpp of the library into one executable, <Lib>_tests (one link and one
# test listing instead of one per file). CTest still runs each test case in a process of its
# own, headless, with a private temporary and runtime folder. Test files of one library share
# that executable, so their TEST suite names are unique within the library and their helpers
# sit in anonymous namespaces. A second call adds the files found since to the same executable.
function(tarvex_add_tests lib)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/tst_*.cpp)
  if(NOT tests)
    return()
  endif()
  set(exe ${lib}_tests)
  if(NOT TARGET ${exe})
    add_executable(${exe} ${tests})
    target_compile_options(${exe} PRIVATE ${TARVEX_TEST_CODE_FLAGS})
    target_link_libraries(${exe} PRIVATE ${lib} TarvexTestMain)
    tarvex_discover(${exe} "${ARG_LABELS}")
  else()
    get_target_property(have ${exe} SOURCES)
    list(REMOVE_ITEM tests ${have})
    target_sources(${exe} PRIVATE ${tests})
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS})
endfunction()

function(tarvex_discover exe labels)
  set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
endfunction()

set(TARVEX_SANITIZE_FLAGS
  -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)

# tarvex_asan_library(<Lib>)
# Makes <Lib>_asan: a static library of <Lib>'s own sources compiled once under AddressSanitizer
# and UndefinedBehaviorSanitizer, with <Lib>'s include folders and dependencies. Whatever links
# it is linked with the sanitizer runtime. A second call does nothing.
function(tarvex_asan_library lib)
  set(asan ${lib}_asan)
  if(TARGET ${asan})
    return()
  endif()
  get_target_property(srcs ${lib} SOURCES)
  get_target_property(srcdir ${lib} SOURCE_DIR)
  get_target_property(bindir ${lib} BINARY_DIR)
  set(code "")
  set(resources "")
  foreach(src IN LISTS srcs)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir})
    if(src MATCHES "\\.qrc$")
      list(APPEND resources ${src})
    else()
      list(APPEND code ${src})
    endif()
  endforeach()
  string(TOUPPER ${lib} upper)

  add_library(${asan} STATIC ${code})
  target_include_directories(${asan} PUBLIC $<TARGET_PROPERTY:${lib},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${asan}
    PUBLIC ${upper}_STATIC_DEFINE
    PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_DEFINITIONS>)
  target_compile_options(${asan}
    PRIVATE $<TARGET_PROPERTY:${lib},COMPILE_OPTIONS> ${TARVEX_SANITIZE_FLAGS}
            ${TARVEX_SANITIZED_LIBRARY_FLAGS})
  target_link_options(${asan} INTERFACE ${TARVEX_SANITIZE_FLAGS})
  get_target_property(deps ${lib} LINK_LIBRARIES)
  if(deps)
    target_link_libraries(${asan} PUBLIC ${deps})
  endif()
  # Its own folder for moc output, so that it never meets the shared library's.
  set_target_properties(${asan} PROPERTIES
    ARCHIVE_OUTPUT_DIRECTORY ${bindir}/asan
    AUTOGEN_BUILD_DIR ${bindir}/${asan}_autogen)

  # Resources register themselves from a static constructor that nothing refers to, so a static
  # archive would drop them; they go straight into every executable that links the library.
  if(resources)
    add_library(${asan}_resources OBJECT ${resources})
    target_link_libraries(${asan}_resources PRIVATE Qt6::Core)
    target_sources(${asan} INTERFACE $<TARGET_OBJECTS:${asan}_resources>)
    add_dependencies(${asan} ${asan}_resources)
  endif()
endfunction()

# tarvex_add_sanitized_test(<Lib> <tests/tst_X.cpp> [LIBS <extra targets...>])
# Builds one test of the library again under AddressSanitizer and UndefinedBehaviorSanitizer and
# links it with <Lib>_asan, so an out-of-range read inside the library fails the test. All
# sanitized tests of a library share one executable, <Lib>_asan_tests, and the library is
# compiled under the sanitizers once. Its tests carry the label "sanitizer" and the prefix "asan.".
function(tarvex_add_sanitized_test lib src)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  if(NOT TARVEX_SANITIZER_TESTS)
    return()
  endif()
  tarvex_asan_library(${lib})
  set(exe ${lib}_asan_tests)
  cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT TARGET ${exe})
    add_executable(${exe} ${src})
    target_compile_options(${exe} PRIVATE ${TARVEX_SANITIZE_FLAGS} ${TARVEX_TEST_CODE_FLAGS})
    target_link_libraries(${exe} PRIVATE ${lib}_asan TarvexTestMain)
    # The random-input walks run several times slower under the sanitizers; on a loaded two-core
    # machine the longest takes over a minute, so these get the suite's own limit.
    gtest_discover_tests(${exe} TEST_PREFIX "asan." DISCOVERY_TIMEOUT 30
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0"
                 TIMEOUT 300 LABELS sanitizer)
  else()
    target_sources(${exe} PRIVATE ${src})
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS})
endfunction()

# Precompiled headers: the standard library's and Qt Core's headers (and GoogleTest's for the test
# programs) make up much of what every file parses. Each target with enough files compiles them
# once (cmake/pch/) with its own flags, so that the plain, sanitized and test builds each get a
# header their flags accept.
option(TARVEX_PRECOMPILED_HEADERS "Precompile the common third-party headers per target" ON)
# A target with fewer files than this parses the headers itself: building the precompiled header
# costs about as much as parsing them in a few files.
set(TARVEX_PCH_MIN_FILES 4 CACHE STRING "Fewest C++ files for a target to get precompiled headers")

function(_tarvex_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _tarvex_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# A test program links the test main or GoogleTest.
function(_tarvex_is_test_program target out)
  get_target_property(links ${target} LINK_LIBRARIES)
  set(found OFF)
  foreach(lib TarvexTestMain GTest::gtest GTest::gmock GTest::gtest_main GTest::gmock_main)
    if(lib IN_LIST links)
      set(found ON)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# tarvex_precompile_headers(): called once, after every target is defined.
function(tarvex_precompile_headers)
  if(NOT TARVEX_PRECOMPILED_HEADERS)
    return()
  endif()
  _tarvex_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(srcs ${target} SOURCES)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    list(LENGTH srcs count)
    if(count LESS TARVEX_PCH_MIN_FILES)
      continue()
    endif()
    set(header LibraryHeaders.h)
    _tarvex_is_test_program(${target} is_test)
    if(is_test)
      set(header TestHeaders.h)
    endif()
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
  endforeach()
endfunction()

# Unity builds of the test programs: their files are compiled in batches, so that the project
# headers and the GoogleTest, JSON and Qt template code they share are compiled once per batch
# instead of once per file (about half the test programs' compile time). cmake/unity_batches.py
# forms the batches from what each file declares: files that could change each other's meaning
# when compiled together (same-named helpers of their own, namespace-scope functions that would
# overload each other, names a using-directive would open on the other, a using-directive of std
# or another library's namespace over a file that uses the project's names, macros) never share
# one. A file's batch is the same in every program that compiles
# it (the plain and sanitized tests). The sanitized copies of the libraries (tarvex_asan_library),
# which only the tests use, are batched the same way; the libraries and programs themselves are
# compiled file by file.
option(TARVEX_UNITY_BUILD "Compile the test programs' and sanitized libraries' files in unity batches" ON)
find_package(Python3 COMPONENTS Interpreter)
find_program(TARVEX_CTAGS NAMES ctags-universal ctags)

function(_tarvex_unity_batches target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(files "")
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\.cpp$" AND NOT src MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${srcdir} NORMALIZE)
      get_source_file_property(group ${src} TARGET_DIRECTORY ${target} UNITY_GROUP)
      if(NOT group)
        list(APPEND files ${src})
      endif()
    endif()
  endforeach()
  list(LENGTH files count)
  if(count LESS 2)
    return()
  endif()
  # A test file edited may gain a name that clashes with its batch: form the batches again.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${files})
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/unity_batches.py
            --ctags ${TARVEX_CTAGS} --root ${PROJECT_SOURCE_DIR} ${files}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(WARNING "${target} is compiled file by file: cmake/unity_batches.py failed")
    return()
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  set(n 0)
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" members "${line}")
    math(EXPR n "${n} + 1")
    set_source_files_properties(${members} TARGET_DIRECTORY ${target}
      PROPERTIES UNITY_GROUP ${target}_${n})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# tarvex_unity_build(): called once, after every target is defined.
function(tarvex_unity_build)
  if(NOT TARVEX_UNITY_BUILD)
    return()
  endif()
  if(NOT Python3_Interpreter_FOUND OR NOT TARVEX_CTAGS)
    message(STATUS "Unity builds off: they need python3 and Universal Ctags (scripts/setup)")
    return()
  endif()
  _tarvex_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      _tarvex_is_test_program(${target} is_test)
      if(is_test)
        _tarvex_unity_batches(${target})
      endif()
    elseif(type STREQUAL "STATIC_LIBRARY" AND target MATCHES "_asan$")
      # The sanitized copies of the libraries serve only the sanitized tests and fuzz replays.
      _tarvex_unity_batches(${target})
    endif()
  endforeach()
endfunction()

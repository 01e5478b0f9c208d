# MORVA_SANITIZE: every target of the build (libraries, plugins, tools, tests, benchmarks) is compiled and
# linked with AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer. Use a build folder
# of its own: scripts/test.sh --sanitize does, and sets the run-time options (halt on the first error).
option(MORVA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Test time limits are multiplied by this: the instrumented programs run several times slower (the
# positioning and the scripting demo most: up to twenty-five times on a loaded machine). A value given
# on the command line (-DMORVA_TIMEOUT_SCALE=8 on a slow machine) is kept.

if(MORVA_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "MORVA_SANITIZE needs GCC or Clang (compiler: ${CMAKE_CXX_COMPILER_ID})")
  endif()
  set(MORVA_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer)
  # Optimised with debug info means -O1 with line tables here: the level the sanitizers are made for, and
  # their reports still name file and line (inlined frames too). The full debug info of -O2 -g made the
  # instrumented build twice as slow to compile and its objects twice as large to link. Sources that ask
  # for -O3 of their own keep it.
  foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endforeach()
  if(NOT DEFINED MORVA_TIMEOUT_SCALE)
    set(MORVA_TIMEOUT_SCALE 4)
  endif()
  add_compile_options(${MORVA_SANITIZE_FLAGS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # The instrumentation makes GCC's flow analysis see uninitialised reads inside the standard library
    # (std::function moves in <regex>), which stops a build with warnings as errors.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options(${MORVA_SANITIZE_FLAGS})
  # A program that is not instrumented (the system's Python) loads our modules only with this runtime
  # preloaded.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                  OUTPUT_VARIABLE MORVA_SANITIZER_RUNTIME OUTPUT_STRIP_TRAILING_WHITESPACE)
  # Leaks inside the outside libraries (interpreter, GL driver, fonts, Qt's and VTK's process-wide
  # singletons) are theirs; the project's own code stays checked.
  set(MORVA_LSAN_SUPPRESSIONS ${PROJECT_SOURCE_DIR}/scripts/sanitize/lsan.supp)
  # The leak check takes one suppressions file: the one for programs that import VTK's Python modules is
  # the common list and its own entries.
  set(vtk_python_supp ${PROJECT_SOURCE_DIR}/scripts/sanitize/lsan-vtk-python.supp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MORVA_LSAN_SUPPRESSIONS} ${vtk_python_supp})
  file(READ ${MORVA_LSAN_SUPPRESSIONS} common_entries)
  file(READ ${vtk_python_supp} vtk_python_entries)
  set(MORVA_LSAN_VTK_PYTHON_SUPPRESSIONS ${PROJECT_BINARY_DIR}/lsan-vtk-python.supp)
  file(WRITE ${MORVA_LSAN_VTK_PYTHON_SUPPRESSIONS} "${common_entries}\n${vtk_python_entries}")
  # Every program (tests, tools, the application) keeps the libraries it loads until exit, so a leak of
  # one it unloads still names its module in the report and meets its suppression.
  add_library(morva_keep_libraries_loaded OBJECT ${PROJECT_SOURCE_DIR}/scripts/sanitize/KeepLibrariesLoaded.cpp)
  target_link_options(morva_keep_libraries_loaded INTERFACE -Wl,--export-dynamic-symbol=dlclose)
  link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:morva_keep_libraries_loaded>)
endif()

# Every outside dependency, found once with one minimum version, as imported targets that every area
# links by name. An area that needs another library or VTK module adds it here (one line each).

find_package(Threads REQUIRED)
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Embed NumPy)
# The scripting modules are generated; every module with the same generator, so they share one type table.
find_package(SWIG 4.1 REQUIRED COMPONENTS python)
find_package(Qt5 5.15 REQUIRED COMPONENTS
  Core
  Gui
  Sql
  Concurrent
  Qml
  Quick
  OpenGL
  QuickTest
  Test
)
find_package(VTK 9.1 REQUIRED COMPONENTS
  CommonCore
  CommonDataModel
  CommonExecutionModel
  CommonTransforms
  FiltersCore
  FiltersGeometry
  FiltersModeling
  FiltersSources
  GUISupportQt
  IOImage
  IOXML
  InteractionStyle
  RenderingAnnotation
  RenderingCore
  RenderingFreeType
  RenderingOpenGL2
)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(Spectra 1.0 REQUIRED CONFIG)
find_package(Boost 1.74 REQUIRED)
find_package(tinyxml2 9 REQUIRED CONFIG)
find_package(OpenMP REQUIRED COMPONENTS CXX)
# The dense solvers use an optimised LAPACK when one is loaded at run time (Eigen otherwise).
find_package(LAPACK REQUIRED)
# The supernodal sparse Cholesky of the heat-method distances (Debian libsuitesparse-dev).
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse)
find_library(CHOLMOD_LIBRARY cholmod)
if(NOT CHOLMOD_INCLUDE_DIR OR NOT CHOLMOD_LIBRARY)
  message(FATAL_ERROR "CHOLMOD not found (cholmod.h: ${CHOLMOD_INCLUDE_DIR}, library: ${CHOLMOD_LIBRARY}): "
                      "install libsuitesparse-dev (scripts/setup.sh), or give CHOLMOD_INCLUDE_DIR and "
                      "CHOLMOD_LIBRARY")
endif()
if(NOT TARGET MORVA::CHOLMOD)
  add_library(MORVA::CHOLMOD UNKNOWN IMPORTED)
  set_target_properties(MORVA::CHOLMOD PROPERTIES IMPORTED_LOCATION "${CHOLMOD_LIBRARY}"
                        INTERFACE_INCLUDE_DIRECTORIES "${CHOLMOD_INCLUDE_DIR}")
endif()

if(MORVA_BUILD_TESTS)
  find_package(GTest 1.12 REQUIRED)
  include(GoogleTest)
endif()
if(MORVA_BUILD_BENCH)
  find_package(benchmark 1.7 REQUIRED)
  # The surface-distance and proximity benchmarks compare against it; without it they are skipped.
  find_package(CGAL 5.5 QUIET)
  # Ray-casting peer of the proximity benchmark; without it that comparison is skipped.
  find_package(embree 3 QUIET)
endif()

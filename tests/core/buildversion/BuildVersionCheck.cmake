# The build's version source, checked in a small project of its own (this folder): the revision of
# its git checkout and the configure date; a build where nothing changed has no work at all, also when
# another branch moves; a commit gives the new revision at the next build; a copy outside any git
# checkout gets "000000000".
#   cmake -DMODULE_DIR=<cmake folder> -DHEADER_DIR=<core's include folder> -DPROJECT_DIR=<this folder> -DWORK=<scratch folder>
#         -DCXX=<compiler> -DGENERATOR=<generator> -DMAKE_PROGRAM=<ninja> -P BuildVersionCheck.cmake

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${failed}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(git)
  run(git -C ${WORK}/checkout -c user.name=test -c user.email=test@example.invalid ${ARGN})
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(configure name)
  run(${CMAKE_COMMAND} -S ${WORK}/${name} -B ${WORK}/${name}-build -G ${GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX}
      -DMODULE_DIR=${MODULE_DIR} -DHEADER_DIR=${HEADER_DIR})
endfunction()

function(build name)
  run(${CMAKE_COMMAND} --build ${WORK}/${name}-build)
  set(out "${out}" PARENT_SCOPE)
endfunction()

# What the program prints: "<date> <hash>".
function(expect_shown name hash)
  run(${WORK}/${name}-build/show)
  string(TIMESTAMP today "%Y-%m-%d" UTC)
  if(NOT out STREQUAL "${today} ${hash}\n")
    message(FATAL_ERROR "${name}: the program shows '${out}', expected '${today} ${hash}'")
  endif()
endfunction()

function(expect_no_work name when)
  if(NOT GENERATOR STREQUAL "Ninja")
    return()
  endif()
  run(${MAKE_PROGRAM} -C ${WORK}/${name}-build -n)
  if(NOT out MATCHES "no work to do")
    message(FATAL_ERROR "${name}, ${when}: a build would still do this:\n${out}")
  endif()
endfunction()

function(expect_head name)
  git(rev-parse HEAD)
  string(SUBSTRING "${out}" 0 9 hash)
  expect_shown(${name} ${hash})
endfunction()

file(REMOVE_RECURSE ${WORK})
# Nothing above the scratch folder counts as a checkout, whatever holds the build tree.
set(ENV{GIT_CEILING_DIRECTORIES} ${WORK})
foreach(name checkout plain)
  file(MAKE_DIRECTORY ${WORK}/${name})
  file(COPY ${PROJECT_DIR}/CMakeLists.txt ${PROJECT_DIR}/versioned.cpp ${PROJECT_DIR}/show.cpp
       DESTINATION ${WORK}/${name})
endforeach()

git(init -q)
git(add -A)
git(commit -q -m first)
configure(checkout)
build(checkout)
expect_head(checkout)
expect_no_work(checkout "after the first build")
# Another branch of the same repository moves (as other work trees' commits do).
git(update-ref refs/heads/elsewhere HEAD)
expect_no_work(checkout "after a commit on another branch")

file(WRITE ${WORK}/checkout/notes.txt "a change that is only committed\n")
git(add notes.txt)
git(commit -q -m second)
build(checkout)
if(NOT out MATCHES "Linking CXX shared library")
  message(FATAL_ERROR "the library was not built again after a commit:\n${out}")
endif()
expect_head(checkout)
expect_no_work(checkout "after the build that followed a commit")

configure(plain)
build(plain)
expect_shown(plain 000000000)
expect_no_work(plain "outside a checkout")

# Whether HACKING.md's section on the tests names every source of the two
# test programs, each under its program, and nothing they are not built
# from: run as cmake -DTOP=<source directory> -P tests/test_sources.cmake.
# CMakeLists.txt gives each program's sources in its add_executable();
# HACKING.md names them in the program's item of "The tests and their
# layers", a name without a directory standing for one in src/ (the unit
# tests) or tests/ (the program tests). Fails naming every source that is
# in one list and not the other.
cmake_minimum_required(VERSION 3.25)
if(NOT TOP)
  message(FATAL_ERROR "usage: cmake -DTOP=<source directory> -P test_sources.cmake")
endif()
file(READ "${TOP}/CMakeLists.txt" cmakelists)
file(READ "${TOP}/HACKING.md" hacking)

# |out|: the text of |text| from |from| up to, not including, |to|; from
# |from| to its end when |to| is empty. A |from| or |to| it lacks is fatal.
function(text_between out text from to)
  string(FIND "${text}" "${from}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "no \"${from}\" to start from")
  endif()
  string(LENGTH "${from}" skip)
  math(EXPR start "${start} + ${skip}")
  string(SUBSTRING "${text}" ${start} -1 rest)
  if(NOT to STREQUAL "")
    string(FIND "${rest}" "${to}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "no \"${to}\" after \"${from}\"")
    endif()
    string(SUBSTRING "${rest}" 0 ${end} rest)
  endif()
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# |out|: the sources in the add_executable() of |target|.
function(built_from out target)
  text_between(block "${cmakelists}" "add_executable(${target}\n" ")")
  string(REGEX MATCHALL "[A-Za-z0-9_./-]+\\.cc" files "${block}")
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# |out|: the sources that |item| of HACKING.md names in backquotes, a name
# without a directory taken as one in |dir|.
function(listed_in out item dir)
  string(REGEX MATCHALL "`[A-Za-z0-9][A-Za-z0-9_./-]*\\.cc`" quoted "${item}")
  set(files)
  foreach(name IN LISTS quoted)
    string(REPLACE "`" "" name "${name}")
    if(NOT name MATCHES "/")
      set(name "${dir}/${name}")
    endif()
    list(APPEND files "${name}")
  endforeach()
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

text_between(section "${hacking}" "### The tests and their layers\n" "\n#")
text_between(unit_item "${section}" "\n- `tavro_unit_tests`:" "\n- ")
text_between(program_item "${section}" "\n- `tavro_program_tests`:" "\n- ")

set(faults 0)
foreach(layer IN ITEMS unit program)
  if(layer STREQUAL "unit")
    set(dir src)
  else()
    set(dir tests)
  endif()
  built_from(built tavro_${layer}_tests)
  listed_in(listed "${${layer}_item}" ${dir})
  if(NOT built)
    message(SEND_ERROR "CMakeLists.txt: no sources found for tavro_${layer}_tests")
    math(EXPR faults "${faults} + 1")
  endif()
  foreach(file IN LISTS built)
    if(NOT file IN_LIST listed)
      message(SEND_ERROR "${file}: built into tavro_${layer}_tests by "
        "CMakeLists.txt, but HACKING.md does not list it under that program")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
  foreach(file IN LISTS listed)
    if(NOT file IN_LIST built)
      message(SEND_ERROR "${file}: listed under tavro_${layer}_tests by "
        "HACKING.md, but CMakeLists.txt does not build it into that program")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "${faults} test sources listed in one place and not the other")
endif()

# Helpers that turn the folder layout into targets: sources are collected from the folders,
# so adding a file never means editing a shared list.

function(vemra_object_library folder)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_library(${folder} OBJECT ${sources})
  target_include_directories(${folder} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${folder} PUBLIC Qt6::Core Qt6::Gui ZLIB::ZLIB Threads::Threads)
  set(VEMRA_OBJECTS ${VEMRA_OBJECTS} $<TARGET_OBJECTS:${folder}> PARENT_SCOPE)
endfunction()

function(vemra_app)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(app STATIC ${sources})
    set_target_properties(app PROPERTIES AUTOMOC ON)
    target_link_libraries(app PUBLIC vemra Qt6::Widgets)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/app/main.cpp)
    add_executable(qa-plans ${PROJECT_SOURCE_DIR}/app/main.cpp)
    target_link_libraries(qa-plans PRIVATE app)
  endif()
endfunction()

# What every test entry runs with: the offscreen Qt platform and the sanitizer's suppressions.
function(vemra_test_environment out)
  set(env "QT_QPA_PLATFORM=offscreen")
  if(SANITIZE STREQUAL "thread")
    # Tests start their peers (python, dciodvfy) as child processes while worker threads of the
    # test may still be alive; the child only execs the peer, so the sanitizer's runtime in it must
    # not stop it for having been forked from a threaded process.
    list(APPEND env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:die_after_fork=0")
  elseif(SANITIZE STREQUAL "address")
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  set(${out} ${env} PARENT_SCOPE)
endfunction()

# The test entries see one font folder, the one scripts/deps installs, so that no font the machine
# happens to hold changes what a drawing test measures. The entries labelled "fonts" run the
# drawing suites again with the machine's whole font configuration, to show that it changes nothing.
set(VEMRA_TEST_FONTS_CONF ${PROJECT_BINARY_DIR}/test-fonts/fonts.conf)
file(WRITE ${VEMRA_TEST_FONTS_CONF} "<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>${PROJECT_BINARY_DIR}/test-fonts/cache</cachedir>
</fontconfig>
")

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The interpreter itself, not a launcher that picks one (pyenv's shims take seconds to start), since
# CTest runs it for every test executable before the first test.
execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE VEMRA_PYTHON OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(GLOBAL PROPERTY VEMRA_TEST_EXECUTABLES "")

# The test executable of `folder` and its CTest entries. Each test file names its area in one line
# near its top, "// CTest label: <area> [peer] [slow]"; AREAS lists the folder's areas. An area's
# tests run in one entry "<folder>:<area>"; the tests of a "slow" file run in entries of their own,
# "<folder>:<area>/<Suite>.<test>", unless the area is listed after ONE_PROCESS because its tests
# share what one process starts once. The entries are written by cmake/test_entries.py from the
# executable's own list of its tests when CTest starts and the executable is newer than they are,
# so the build reads no test file and an edited test file configures nothing again.
function(vemra_tests folder)
  cmake_parse_arguments(T "" "" "AREAS;ONE_PROCESS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(exe ${folder}_tests)
  add_executable(${exe} ${sources})
  if(folder STREQUAL "app")
    set_target_properties(${exe} PROPERTIES AUTOMOC ON)
    target_link_libraries(${exe} PRIVATE app)
  endif()
  target_link_libraries(${exe} PRIVATE vemra GTest::gtest GTest::gtest_main GTest::gmock)
  if(GEOS_C_LIBRARY)
    target_link_libraries(${exe} PRIVATE ${GEOS_C_LIBRARY})
    target_compile_definitions(${exe} PRIVATE VEMRA_HAVE_GEOS=1)
  endif()
  target_compile_definitions(${exe} PRIVATE
    TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/${folder}/tests/data"
    PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY VEMRA_TEST_EXECUTABLES ${folder}=$<TARGET_FILE:${exe}>)
  vemra_test_environment(env)
  list(APPEND env "FONTCONFIG_FILE=${VEMRA_TEST_FONTS_CONF}")
  # The folder's part of the file that tells cmake/test_entries.py what to write (JSON).
  set(strings "")
  foreach(list IN ITEMS T_AREAS T_ONE_PROCESS)
    set(quoted "")
    foreach(item IN LISTS ${list})
      list(APPEND quoted "\"${item}\"")
    endforeach()
    string(JOIN ", " joined ${quoted})
    list(APPEND strings "[${joined}]")
  endforeach()
  list(GET strings 0 areas)
  list(GET strings 1 together)
  string(REPLACE "\"" "\\\"" env_json "${env}")
  set_property(GLOBAL APPEND_STRING PROPERTY VEMRA_TEST_SPEC
    "{\"folder\": \"${folder}\", \"exe\": \"$<TARGET_FILE:${exe}>\", \"areas\": ${areas}, \"one_process\": ${together}, \"environment\": \"${env_json}\", \"output\": \"${PROJECT_BINARY_DIR}/${exe}_entries.cmake\"},\n")
  set_property(GLOBAL APPEND PROPERTY VEMRA_TEST_FOLDERS ${folder})
endfunction()

# After the last vemra_tests: the script CTest reads before it runs a test. For each test executable
# newer than the entries written from it (or than this script, cmake/test_entries.py, or the
# folders' areas and environment in test_entries.json, which change without a rebuild), it runs
# cmake/test_entries.py once, which lists those executables' tests at once and writes their
# entries; then it reads every folder's entries. A folder whose executable is not built gives the
# failing entry "<folder>:not-built".
function(vemra_test_entries)
  get_property(spec GLOBAL PROPERTY VEMRA_TEST_SPEC)
  get_property(folders GLOBAL PROPERTY VEMRA_TEST_FOLDERS)
  string(REGEX REPLACE ",\n$" "\n" spec "${spec}")
  set(spec_file ${PROJECT_BINARY_DIR}/test_entries.json)
  file(GENERATE OUTPUT ${spec_file} CONTENT "[\n${spec}]\n")
  set(script ${PROJECT_SOURCE_DIR}/cmake/test_entries.py)
  set(content "set(stale \"\")\n")
  foreach(folder IN LISTS folders)
    set(exe "$<TARGET_FILE:${folder}_tests>")
    set(entries ${PROJECT_BINARY_DIR}/${folder}_tests_entries.cmake)
    string(APPEND content "\
if(EXISTS [==[${exe}]==] AND (NOT EXISTS [==[${entries}]==] OR
   NOT [==[${entries}]==] IS_NEWER_THAN [==[${exe}]==] OR
   NOT [==[${entries}]==] IS_NEWER_THAN [==[${script}]==] OR
   NOT [==[${entries}]==] IS_NEWER_THAN [==[${spec_file}]==] OR
   NOT [==[${entries}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE}))
  list(APPEND stale ${folder})
endif()
")
  endforeach()
  string(APPEND content "\
if(stale)
  execute_process(COMMAND [==[${VEMRA_PYTHON}]==] [==[${script}]==] --spec [==[${spec_file}]==] \${stale}
                  RESULT_VARIABLE written)
  if(NOT written EQUAL 0)
    foreach(folder IN LISTS stale)
      file(REMOVE \"${PROJECT_BINARY_DIR}/\${folder}_tests_entries.cmake\")
    endforeach()
    add_test(test-entries [==[${VEMRA_PYTHON}]==] -c \"raise SystemExit('cmake/test_entries.py wrote no entries')\")
    set_tests_properties(test-entries PROPERTIES LABELS labels)
  endif()
endif()
")
  foreach(folder IN LISTS folders)
    set(exe "$<TARGET_FILE:${folder}_tests>")
    set(entries ${PROJECT_BINARY_DIR}/${folder}_tests_entries.cmake)
    string(APPEND content "\
if(NOT EXISTS [==[${exe}]==])
  add_test(${folder}:not-built ${folder}_tests_not_built)
  set_tests_properties(${folder}:not-built PROPERTIES LABELS labels)
elseif(EXISTS [==[${entries}]==])
  include([==[${entries}]==])
endif()
")
  endforeach()
  set(include ${PROJECT_BINARY_DIR}/test_entries_include.cmake)
  file(GENERATE OUTPUT ${include} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# Properties of an entry written when CTest starts (by vemra_tests), `entry` its whole name, given
# as pairs "<property> <value>" (ENVIRONMENT_MODIFICATION to change one variable of the entries'
# environment). They are set after every folder's entries; an entry that no longer exists gives the
# failing entry "<entry>:properties" instead of losing its properties unseen.
function(vemra_test_properties entry)
  string(MAKE_C_IDENTIFIER ${entry} id)
  set(file ${PROJECT_BINARY_DIR}/test_properties_${id}.cmake)
  set(properties "")
  set(name "")
  foreach(item IN LISTS ARGN)
    if(name)
      string(APPEND properties " ${name} [==[${item}]==]")
      set(name "")
    else()
      set(name ${item})
    endif()
  endforeach()
  if(name OR NOT properties)
    message(FATAL_ERROR "vemra_test_properties: ${entry}: give pairs of a property and its value")
  endif()
  string(REGEX REPLACE ":.*" "" folder ${entry})
  string(REGEX REPLACE "([][.*+?^$()])" "\\\\\\1" pattern "add_test([==[${entry}]==] ")
  file(WRITE ${file} "\
set(found \"\")
if(EXISTS [==[${PROJECT_BINARY_DIR}/${folder}_tests_entries.cmake]==])
  file(STRINGS [==[${PROJECT_BINARY_DIR}/${folder}_tests_entries.cmake]==] found REGEX [==[^${pattern}]==])
endif()
if(found)
  set_tests_properties([==[${entry}]==] PROPERTIES${properties})
else()
  add_test([==[${entry}:properties]==] [==[${VEMRA_PYTHON}]==] -c [==[raise SystemExit('there is no entry ${entry} to set properties of')]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# Test sources of `folder` compiled together as one unit named `group`, so that the headers
# they share are parsed once instead of once per file; the files are given by name. The files of
# a group share one translation unit: their file-scope names, anonymous namespaces included, must
# differ.
function(vemra_test_group folder group)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${folder}/tests/${file})
      message(FATAL_ERROR "vemra_test_group: ${folder}/tests/${file} does not exist")
    endif()
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${folder}/tests/${file} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${folder}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# The entry "<folder>:fonts" (label "fonts"): the folder's suites that measure text, `filter` in
# GoogleTest's form, with every font of the machine visible.
function(vemra_font_tests folder filter)
  vemra_test_environment(env)
  add_test(NAME ${folder}:fonts COMMAND ${folder}_tests --gtest_filter=${filter})
  set_tests_properties(${folder}:fonts PROPERTIES LABELS fonts ENVIRONMENT "${env}")
endfunction()

function(vemra_benchmarks folder)
  if(NOT benchmark_FOUND)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/bench/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_bench ${sources})
  target_link_libraries(${folder}_bench PRIVATE vemra benchmark::benchmark benchmark::benchmark_main)
  if(folder STREQUAL "app")
    target_link_libraries(${folder}_bench PRIVATE app)
  endif()
  if(GEOS_C_LIBRARY)
    target_link_libraries(${folder}_bench PRIVATE ${GEOS_C_LIBRARY})
    target_compile_definitions(${folder}_bench PRIVATE VEMRA_HAVE_GEOS=1)
  endif()
  target_compile_definitions(${folder}_bench PRIVATE PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

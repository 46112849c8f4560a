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

# The GoogleTest filter of the suites that test file `source` declares, and its label (the line
# "// CTest label: <label>" near its top). A file that declares no test is a helper and gives none.
# A TEST_P suite runs as <instantiation>/<suite>.<test>/<n>, a typed suite as <suite>/<n>.<test>.
function(vemra_test_file_suites source suites_out filter_out label_out)
  file(STRINGS ${source} lines REGEX "^// CTest label: |^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
  set(label "")
  set(suites "")
  set(filter "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^// CTest label: ([a-z0-9-]+)[ \t]*$")
      if(label)
        message(FATAL_ERROR "vemra_tests: ${source} names two CTest labels, ${label} and ${CMAKE_MATCH_1}")
      endif()
      set(label ${CMAKE_MATCH_1})
    elseif(line MATCHES "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\([ \t]*([A-Za-z0-9_]+)")
      set(suite ${CMAKE_MATCH_2})
      list(APPEND suites ${suite})
      if(CMAKE_MATCH_1 STREQUAL "TEST_P")
        list(APPEND filter "${suite}.*" "*/${suite}.*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST")
        list(APPEND filter "${suite}/*")
      elseif(CMAKE_MATCH_1 STREQUAL "TYPED_TEST_P")
        list(APPEND filter "${suite}/*" "*/${suite}/*")
      else()
        list(APPEND filter "${suite}.*")
      endif()
    elseif(line MATCHES "^// CTest label:")
      message(FATAL_ERROR "vemra_tests: ${source}: the label line \"${line}\" is not of the form \"// CTest label: <label>\"")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(REMOVE_DUPLICATES filter)
  if(filter AND NOT label)
    message(FATAL_ERROR "vemra_tests: ${source} declares tests but has no line \"// CTest label: <label>\" near its top")
  endif()
  set(${suites_out} "${suites}" PARENT_SCOPE)
  set(${filter_out} "${filter}" PARENT_SCOPE)
  set(${label_out} "${label}" PARENT_SCOPE)
endfunction()

function(vemra_tests folder)
  cmake_parse_arguments(T "" "" "LABELS" ${ARGN})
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
  vemra_test_environment(env)
  list(APPEND env "FONTCONFIG_FILE=${VEMRA_TEST_FONTS_CONF}")
  # Each label's entry runs exactly the suites of the files that name it; a suite belongs to one label.
  # The entries are read from the files' text, so a change in any test file configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  foreach(label IN LISTS T_LABELS)
    set(filter_${label} "")
  endforeach()
  foreach(source IN LISTS sources)
    vemra_test_file_suites(${source} suites filter label)
    if(NOT filter)
      continue()
    endif()
    if(NOT label IN_LIST T_LABELS)
      message(FATAL_ERROR "vemra_tests: ${source} names the CTest label ${label}, which is not on the LABELS list of ${folder}: ${T_LABELS}")
    endif()
    foreach(suite IN LISTS suites)
      if(DEFINED owner_${suite} AND NOT owner_${suite} STREQUAL label)
        message(FATAL_ERROR "vemra_tests: the suite ${suite} of ${folder} is declared in files of two labels, ${owner_${suite}} and ${label}")
      endif()
      set(owner_${suite} ${label})
    endforeach()
    list(APPEND filter_${label} ${filter})
  endforeach()
  foreach(label IN LISTS T_LABELS)
    if(NOT filter_${label})
      message(FATAL_ERROR "vemra_tests: no test file of ${folder}/tests names the CTest label ${label}")
    endif()
    list(REMOVE_DUPLICATES filter_${label})
    string(REPLACE ";" ":" filter "${filter_${label}}")
    add_test(NAME ${folder}:${label} COMMAND ${exe} --gtest_filter=${filter})
    set(entry_env ${env})
    if(label STREQUAL "window-whole")
      # The whole window tried as a user sees it: one screen of 1920 x 1080 pixels, where the
      # offscreen platform's default screen is 800 x 800.
      list(TRANSFORM entry_env REPLACE "^QT_QPA_PLATFORM=offscreen$"
           "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/${folder}/tests/data/screen_1920x1080.json")
    endif()
    set_tests_properties(${folder}:${label} PROPERTIES LABELS ${label} ENVIRONMENT "${entry_env}")
  endforeach()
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

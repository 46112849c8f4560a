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

# "dicom-bytes" -> "DicomBytes"
function(vemra_label_prefix label out)
  string(REPLACE "-" ";" words ${label})
  set(prefix "")
  foreach(w IN LISTS words)
    string(SUBSTRING ${w} 0 1 first)
    string(TOUPPER ${first} first)
    string(SUBSTRING ${w} 1 -1 rest)
    string(APPEND prefix ${first}${rest})
  endforeach()
  set(${out} ${prefix} PARENT_SCOPE)
endfunction()

# What every test entry runs with: the offscreen Qt platform and the sanitizer's suppressions.
function(vemra_test_environment out)
  set(env "QT_QPA_PLATFORM=offscreen")
  if(SANITIZE STREQUAL "thread")
    list(APPEND env "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp")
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
  set(negative "")
  foreach(label IN LISTS T_LABELS)
    vemra_label_prefix(${label} prefix)
    # A longer label of the folder that starts with this one's prefix keeps its suites to itself:
    # "fluence" runs Fluence*:-FluenceDoseFixes*.
    set(filter ${prefix}*)
    set(longer "")
    foreach(other IN LISTS T_LABELS)
      vemra_label_prefix(${other} otherPrefix)
      string(FIND ${otherPrefix} ${prefix} at)
      if(at EQUAL 0 AND NOT otherPrefix STREQUAL prefix)
        string(APPEND longer ":${otherPrefix}*")
      endif()
    endforeach()
    if(longer)
      string(SUBSTRING ${longer} 1 -1 longer)
      string(APPEND filter ":-${longer}")
    endif()
    add_test(NAME ${folder}:${label} COMMAND ${exe} --gtest_filter=${filter})
    set_tests_properties(${folder}:${label} PROPERTIES LABELS ${label} ENVIRONMENT "${env}")
    string(APPEND negative ":${prefix}*")
  endforeach()
  if(negative)
    string(SUBSTRING ${negative} 1 -1 negative)
    add_test(NAME ${folder}:other COMMAND ${exe} --gtest_filter=-${negative})
  else()
    add_test(NAME ${folder}:other COMMAND ${exe})
  endif()
  set_tests_properties(${folder}:other PROPERTIES LABELS ${folder} ENVIRONMENT "${env}")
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

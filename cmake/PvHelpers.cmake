# pv_glob_library(NAME DIR dir [DEPS ...]): a static library of every *.cpp in `dir`.
# An empty folder gives an interface library, so that a new folder never breaks the build.
function(pv_glob_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC pv_warnings ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE pv_warnings ${ARG_DEPS})
  endif()
endfunction()

# pv_add_gtests(DIR dir LIBS ...): one test program per test file of `dir`:
#   *_test.cpp  -> label unit
#   *_itest.cpp -> label integration (real files, real servers, real threads)
#   *_gtest.cpp -> label gui (real Qt widgets, offscreen)
# The program is named <folder>_<file stem>. FILES limits it to those file names of `dir`;
# DESKTOP keeps the programs from running beside each other (they look for their windows).
# In a cross build (Windows programs run through Wine) each program is one test: starting the
# emulator once per test case would cost more than the cases themselves.
function(pv_add_gtests)
  cmake_parse_arguments(ARG "DESKTOP" "DIR" "LIBS;FILES" ${ARGN})
  get_filename_component(folder ${ARG_DIR} NAME)
  if(ARG_FILES)
    list(TRANSFORM ARG_FILES PREPEND ${ARG_DIR}/ OUTPUT_VARIABLE files)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${ARG_DIR}/*_test.cpp ${ARG_DIR}/*_itest.cpp ${ARG_DIR}/*_gtest.cpp)
  endif()
  foreach(file ${files})
    get_filename_component(stem ${file} NAME_WE)
    if(stem MATCHES "_itest$")
      set(label integration)
    elseif(stem MATCHES "_gtest$")
      set(label gui)
    else()
      set(label unit)
    endif()
    set(target ${folder}_${stem})
    add_executable(${target} ${file})
    target_link_libraries(${target} PRIVATE pv_warnings ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      PV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PV_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${target} COMMAND ${target})
      set_tests_properties(${target} PROPERTIES LABELS ${label})
      if(ARG_DESKTOP)
        # Windows of one program are found by class and caption on the shared display.
        set_tests_properties(${target} PROPERTIES RESOURCE_LOCK desktop)
      endif()
    else()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
  endforeach()
endfunction()

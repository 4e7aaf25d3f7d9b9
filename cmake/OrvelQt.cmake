# Qt for the window layers: found once, on demand, by the folders that need it.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Test)
set(CMAKE_AUTOMOC ON)

# orvel_qt_test(NAME SOURCES... [DEPS ...]): a GoogleTest program with a QApplication, run on the
# offscreen platform unless QT_QPA_PLATFORM says otherwise, each case in a throwaway home folder
# (see testsupport/QtIsolatedMain.cpp).
function(orvel_qt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} orvel_qt_testsupport GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# orvel_add_screenshots(SOURCES... [DEPS ...]): sources that register pictures of a folder's
# windows (see windows/common/screenshots/Screenshots.h). They are compiled into the one
# program `orvel_screenshots`, made after every folder was read, which scripts/screenshots runs.
function(orvel_add_screenshots)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  foreach(source ${ARG_SOURCES})
    get_filename_component(absolute ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY ORVEL_SCREENSHOT_SOURCES ${absolute})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ORVEL_SCREENSHOT_DEPS ${ARG_DEPS})
endfunction()

function(orvel_make_screenshot_program)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Test)
  get_property(sources GLOBAL PROPERTY ORVEL_SCREENSHOT_SOURCES)
  get_property(deps GLOBAL PROPERTY ORVEL_SCREENSHOT_DEPS)
  list(REMOVE_DUPLICATES deps)
  add_executable(orvel_screenshots ${sources})
  set_target_properties(orvel_screenshots PROPERTIES AUTOMOC ON)
  target_link_libraries(orvel_screenshots PRIVATE ${deps} Qt6::Widgets)
endfunction()

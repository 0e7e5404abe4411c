# Helpers shared by every folder's CMakeLists.txt.

# orvela_include_root(<target> [HEADERS ...])
# Gives the target an include folder of its own, in the build tree, that holds its headers (the .h
# files among its sources, and HEADERS) under their paths from the project root, as links to the
# sources. The folder is exported through the target's link interface, so "app/shell/result.h"
# resolves in the target itself and in whatever links it, and nowhere else: a header of a target
# that is not linked does not build. The project root itself is never an include folder.
function(orvela_include_root target)
  cmake_parse_arguments(ARG "" "" "HEADERS" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  if(NOT sources)
    set(sources "")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include_roots/${target})
  # Made afresh at each configure, so that a header that left the target stops resolving.
  file(REMOVE_RECURSE ${root})
  foreach(header IN LISTS sources ARG_HEADERS)
    if(NOT header MATCHES "\\.h$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE absolute)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${absolute} NORMALIZE inside)
    if(NOT inside)
      message(FATAL_ERROR "${target}: ${header} is not inside the project")
    endif()
    cmake_path(RELATIVE_PATH absolute BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    cmake_path(GET relative PARENT_PATH folder)
    file(MAKE_DIRECTORY ${root}/${folder})
    file(CREATE_LINK ${absolute} ${root}/${relative} RESULT linked SYMBOLIC)
    if(NOT linked EQUAL 0)
      # Where links cannot be made, a header that includes the source by its full path.
      file(WRITE ${root}/${relative} "#include \"${absolute}\"\n")
    endif()
  endforeach()
  file(MAKE_DIRECTORY ${root})
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()

# orvela_tests_root(): the interface target orvela_tests_root, whose include folder holds the tests'
# own folder, so test code reaches "tests/support/test_support.h" and the like; the project's headers
# come to a test only through the libraries it links.
function(orvela_tests_root)
  if(TARGET orvela_tests_root)
    return()
  endif()
  set(root ${PROJECT_BINARY_DIR}/include_roots/tests)
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tests ${root}/tests SYMBOLIC)
  add_library(orvela_tests_root INTERFACE)
  target_include_directories(orvela_tests_root INTERFACE ${root})
endfunction()

# orvela_layering_test(<test> <case>...)
# The test <test>, which checks which headers targets reach: each case is "target|header|reaches"
# or "target|header|not". A case preprocesses a file holding only `#include "header"` with the
# target's own include folders and definitions; a header the target must not reach has to be
# missing, not merely broken (tests/layering/check_layering.cmake).
function(orvela_layering_test test)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${test})
  set(case_files "")
  foreach(case IN LISTS ARGN)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 target)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    string(MAKE_C_IDENTIFIER "${target}_${header}" name)
    set(base ${folder}/${name})
    file(WRITE ${base}.cpp "#include \"${header}\"\n")
    file(GENERATE OUTPUT ${base}.rsp CONTENT
      "-I\"$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,\"\n-I\">\"
$<$<BOOL:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>>:-D\"$<JOIN:$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>,\"\n-D\">\"\n>")
    list(APPEND case_files "${target}|${header}|${expected}|${base}")
  endforeach()
  string(REPLACE ";" "\n" case_lines "${case_files}")
  file(WRITE ${folder}/cases.txt "${case_lines}\n")
  add_test(NAME ${test}
    COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DCASES=${folder}/cases.txt
            -P ${PROJECT_SOURCE_DIR}/tests/layering/check_layering.cmake)
endfunction()

# orvela_library(<target> [APP] ALIAS <Ns::Name> SOURCES ... [PUBLIC_LINK ...] [PRIVATE_LINK ...] [PCH <set>])
# A static, position-independent library, linked into tests; with APP also into data/app.so. PCH
# names the precompiled header set its sources start from (orvela_pch_set below).
function(orvela_library target)
  cmake_parse_arguments(ARG "APP" "ALIAS;PCH" "SOURCES;PUBLIC_LINK;PRIVATE_LINK" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  if(ARG_ALIAS)
    add_library(${ARG_ALIAS} ALIAS ${target})
  endif()
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LINK} PRIVATE ${ARG_PRIVATE_LINK})
  orvela_include_root(${target})
  if(ARG_PCH)
    orvela_use_pch(${target} ${ARG_PCH})
  endif()
  if(ARG_APP)
    set_property(GLOBAL APPEND PROPERTY ORVELA_APP_LIBRARIES ${target})
  endif()
endfunction()

# orvela_test(<name> SOURCES ... LINK ... [LABELS ...] [ENV ...])
# One GoogleTest executable registered as one CTest test.
function(orvela_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LINK;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} orvela_test_support GTest::gtest GTest::gmock)
  orvela_use_pch(${name} test)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} SKIP_RETURN_CODE 77)
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()

# Precompiled headers. Parsing the Qt, QCoro, nlohmann/json, protobuf and GoogleTest headers is a
# large part of each compile, so each set below is compiled once per build tree, by an empty library
# of its own (orvela_pch_<set>), and every target of that kind reuses it. A set holds the headers
# that at least about half the sources of its kind include anyway: GCC maps the whole precompiled
# file into every compile, so a rarely used header costs more than it saves. A set holds only
# headers that each target using it reaches through its own links: a Qt Core library is never
# handed widget headers this way. GCC takes a precompiled header only where the code-generation
# options and the macros it tests match (Qt's -fPIC makes libraries and executables agree);
# -Winvalid-pch names a target that falls back to parsing. -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON
# builds without them, which also shows an #include that a file forgot.
set(ORVELA_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cmath> <compare> <cstdint> <cstdio> <cstdlib> <cstring> <ctime>
  <exception> <functional> <istream> <iterator> <limits> <list> <map> <memory> <numeric> <optional> <ostream>
  <ratio> <sstream> <stdexcept> <string> <string_view> <system_error> <tuple> <type_traits> <unordered_map>
  <utility> <variant> <vector>)
set(ORVELA_PCH_QT_CORE <QByteArray> <QList> <QString> <QStringList>)
set(ORVELA_PCH_QT_OBJECT <QCoreApplication> <QDebug> <QEventLoop> <QObject> <QPointer>)
set(ORVELA_PCH_QCORO <QCoroTask>)
set(ORVELA_PCH_JSON <nlohmann/json.hpp>)
set(ORVELA_PCH_QT_WIDGETS
  <QAbstractButton> <QColor> <QEasingCurve> <QPainter> <QPointF> <QRectF> <QUrl> <QVariant> <QWidget>)
set(ORVELA_PCH_PROTOBUF
  <google/protobuf/arena.h> <google/protobuf/generated_message_reflection.h> <google/protobuf/message.h>
  <google/protobuf/repeated_field.h> <google/protobuf/struct.pb.h>)
set(ORVELA_PCH_TEST <gtest/gtest.h>)
# Qt Test defines the folders of each target for QFINDTESTDATA, which no test here uses; they
# differ from folder to folder, and GCC refuses a precompiled header made under another value.
set(ORVELA_PCH_UNDEFINE -UQT_TESTCASE_BUILDDIR -UQT_TESTCASE_SOURCEDIR)

# orvela_pch_set(<set> HEADERS ... LINK ...)
# The library orvela_pch_<set> that compiles HEADERS once; LINK is what each target using the set
# links at least.
function(orvela_pch_set set)
  cmake_parse_arguments(ARG "" "" "HEADERS;LINK" ${ARGN})
  set(source ${PROJECT_BINARY_DIR}/pch/orvela_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled headers come in through the compiler's -include.\n")
  add_library(orvela_pch_${set} STATIC ${source})
  target_link_libraries(orvela_pch_${set} PRIVATE ${ARG_LINK})
  target_precompile_headers(orvela_pch_${set} PRIVATE ${ARG_HEADERS})
  target_compile_options(orvela_pch_${set} PRIVATE ${ORVELA_PCH_UNDEFINE})
  set_target_properties(orvela_pch_${set} PROPERTIES AUTOMOC OFF)
endfunction()

# orvela_use_pch(<target> <set>): the target's sources start from the precompiled set.
function(orvela_use_pch target set)
  target_precompile_headers(${target} REUSE_FROM orvela_pch_${set})
  target_compile_options(${target} PRIVATE ${ORVELA_PCH_UNDEFINE})
endfunction()

# The sets of the application's kinds of target; the tests' set lives with the test support
# (tests/support), the lesson service's and the classroom's with them.
function(orvela_pch_sets)
  # Qt Core values and JSON: the shell, core and crash libraries.
  orvela_pch_set(core
    HEADERS ${ORVELA_PCH_STD} ${ORVELA_PCH_QT_CORE} ${ORVELA_PCH_JSON}
    LINK Qt6::Core nlohmann_json::nlohmann_json)
  # Objects and tasks: the models (account, board, bridges, settings, the classroom screen).
  orvela_pch_set(model
    HEADERS ${ORVELA_PCH_STD} ${ORVELA_PCH_QT_CORE} ${ORVELA_PCH_QT_OBJECT} ${ORVELA_PCH_QCORO} <QColor>
    LINK Qt6::Gui QCoro6::Core)
  # Widgets: the kit, the pages, the engine.
  orvela_pch_set(widgets
    HEADERS ${ORVELA_PCH_STD} ${ORVELA_PCH_QT_CORE} ${ORVELA_PCH_QT_OBJECT} ${ORVELA_PCH_QCORO} ${ORVELA_PCH_QT_WIDGETS}
    LINK Qt6::Widgets QCoro6::Core)
endfunction()

# orvela_automoc_where_needed(<folder>)
# Switches AUTOMOC off for every target under <folder> that has nothing to moc: no Q_OBJECT,
# Q_GADGET or Q_NAMESPACE in its sources or in the header beside each source (where AUTOMOC looks
# too). Most tests have none; without this each would still get a moc step and an empty
# mocs_compilation.cpp to compile.
function(orvela_automoc_where_needed folder)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT automoc)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(needed FALSE)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\$<")
        # A generator expression: what it names is not known here.
        set(needed TRUE)
        break()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE absolute)
      cmake_path(REPLACE_EXTENSION absolute LAST_ONLY ".h" OUTPUT_VARIABLE beside)
      foreach(file IN ITEMS ${absolute} ${beside})
        if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
          file(STRINGS ${file} qt_macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
          if(qt_macros)
            set(needed TRUE)
          endif()
        elseif(NOT EXISTS ${file} AND file STREQUAL absolute AND NOT file MATCHES "\\.pb\\.(cc|h)$")
          # Generated at build time (protoc's output aside): leave the decision to AUTOMOC.
          set(needed TRUE)
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS folders)
    orvela_automoc_where_needed(${sub})
  endforeach()
endfunction()

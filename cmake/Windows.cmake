# The Windows build (mingw-w64, see mingw-w64-x86_64.cmake): after the engine,
# which the top-level file builds for both systems, its suites under Wine and,
# with Qt, the program and a zip that runs where it is unpacked.

if(QUENLOW_TESTS AND EXISTS ${CMAKE_SOURCE_DIR}/tests/windows/CMakeLists.txt)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
if(NOT QUENLOW_GUI)
  return()
endif()

file(GLOB_RECURSE QUENLOW_UI_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/*.cpp ${CMAKE_SOURCE_DIR}/src/ui/*.h)
list(FILTER QUENLOW_UI_SOURCES EXCLUDE REGEX "${QUENLOW_OTHER_SYSTEM_SOURCES}")
add_library(quenlow_ui STATIC ${QUENLOW_UI_SOURCES})
target_link_libraries(quenlow_ui PUBLIC quenlow_engine_bus Qt6::Widgets)

file(GLOB_RECURSE QUENLOW_APP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/app/*.cpp ${CMAKE_SOURCE_DIR}/src/app/*.h)
list(FILTER QUENLOW_APP_SOURCES EXCLUDE REGEX "/src/app/(main|VersionNote|BuildStamp)\\.cpp$")
add_library(quenlow_app STATIC ${QUENLOW_APP_SOURCES})
target_link_libraries(quenlow_app PUBLIC quenlow_ui)
set_source_files_properties(src/app/CommandLine.cpp PROPERTIES COMPILE_DEFINITIONS
  "QUENLOW_VERSION_TEXT=\"${PROJECT_VERSION}\"")

# A window program: no console opens beside it.
add_executable(quenlow WIN32 src/app/main.cpp src/app/BuildStamp.cpp)
# The file version is a VERSIONINFO resource, which GetFileVersionInfoA reads back.
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/quenlow.rc.in ${CMAKE_BINARY_DIR}/quenlow.rc @ONLY)
target_sources(quenlow PRIVATE ${CMAKE_BINARY_DIR}/quenlow.rc)
set_source_files_properties(src/app/BuildStamp.cpp PROPERTIES OBJECT_DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/${CMAKE_STATIC_LIBRARY_PREFIX}quenlow_app${CMAKE_STATIC_LIBRARY_SUFFIX})
target_link_libraries(quenlow PRIVATE quenlow_app)
# Qt's entry point (WinMain calls main) comes with Qt6::EntryPoint through Widgets.

# The zip: the program, the Qt libraries and plug-ins it loads, and the
# compiler's run-time libraries, all in one folder.
get_target_property(QUENLOW_QT_CORE_DLL Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(QUENLOW_QT_BIN ${QUENLOW_QT_CORE_DLL} DIRECTORY)
get_filename_component(QUENLOW_QT_ROOT ${QUENLOW_QT_BIN} DIRECTORY)
install(TARGETS quenlow RUNTIME DESTINATION .)
install(FILES ${QUENLOW_QT_BIN}/Qt6Core.dll ${QUENLOW_QT_BIN}/Qt6Gui.dll ${QUENLOW_QT_BIN}/Qt6Widgets.dll DESTINATION .)
install(FILES ${QUENLOW_QT_ROOT}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${QUENLOW_QT_ROOT}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles OPTIONAL)
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${runtime_path}")
    message(FATAL_ERROR "the compiler does not know where ${runtime} is")
  endif()
  install(FILES ${runtime_path} DESTINATION .)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/windows/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Quenlow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# What the Windows build needs beyond the Linux one. Included by the top-level
# CMakeLists.txt when building for Windows (scripts/windows-build).
#
# VELMORA_WINDOWS_DEPS: the tree scripts/windows-deps builds (minizip,
# GoogleTest, cpp-httplib, CLI11, SimpleIni for mingw-w64).
set(VELMORA_WINDOWS_DEPS "" CACHE PATH "The tree of Windows libraries made by scripts/windows-deps")
if(VELMORA_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELMORA_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${VELMORA_WINDOWS_DEPS})
  # pkg-config answers for the Windows libraries only, never the build machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${VELMORA_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  # The header-only libraries (CLI11, SimpleIni) that Linux finds in /usr/include.
  include_directories(SYSTEM ${VELMORA_WINDOWS_DEPS}/include)
endif()

# The cross build makes the programs that are handed out: every library is
# linked in (zlib of libz-mingw-w64-dev included) rather than shipped as a
# DLL, so only static archives are looked for, never the import libraries of
# DLLs. A native build (the window, with Qt's DLLs) takes what it finds.
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()

# Windows 10 and later: the manifest's UTF-8 code page needs version 1903.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

# Every program carries the manifest (resource 1 of type 24): the process code
# page is UTF-8, so the narrow file and process interfaces take and give the
# UTF-8 texts the core works with, and a long path needs no special prefix.
set(VELMORA_WINDOWS_MANIFEST_RC ${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/velmora.rc)
enable_language(RC)

# Adds the manifest to every program of the build (the tests' included), once
# every folder has defined its targets.
function(velmora_add_windows_manifest dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_sources(${target} PRIVATE ${VELMORA_WINDOWS_MANIFEST_RC})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    velmora_add_windows_manifest(${subdir})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_add_windows_manifest
               ${CMAKE_SOURCE_DIR})

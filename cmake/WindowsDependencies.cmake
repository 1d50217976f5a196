# What the Windows build takes from Debian, prepared by script/windows-deps into QM_WINDOWS_DEPS:
# header-only Boost (Asio, Beast, and Boost.JSON through its header-only source) through a
# folder of links, GoogleTest compiled from /usr/src/googletest, and qrcodegen and
# pugixml compiled from their Debian source packages. The targets carry the names the Linux
# build gets from find_package, so the rest of the tree does not tell the two apart.
set(QM_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Folder prepared by script/windows-deps")
if(NOT IS_DIRECTORY "${QM_WINDOWS_DEPS}/include/boost" OR NOT IS_DIRECTORY "${QM_WINDOWS_DEPS}/src/pugixml")
  message(FATAL_ERROR "${QM_WINDOWS_DEPS} is not prepared; run script/bootstrap --windows")
endif()
set(QM_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (Debian's googletest)")

# Windows 10 is the oldest system the extension supports. Every file sees the Unicode forms of
# the Win32 calls, and windows.h leaves std::min and std::max alone.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)

# Third-party sources are compiled as they come, without our warning flags.
function(qm_third_party_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -w)
endfunction()

add_library(qm_boost_headers INTERFACE)
target_include_directories(qm_boost_headers SYSTEM INTERFACE "${QM_WINDOWS_DEPS}/include")
# Asio's sockets and AcceptEx.
target_link_libraries(qm_boost_headers INTERFACE ws2_32 mswsock)
# Asio picks its threads, mutexes and events when its configuration is first read: the POSIX
# ones when MinGW's pthread.h came in before (most standard headers bring it), the Win32 ones
# otherwise. Files with different include orders then lay out the same I/O objects differently,
# which corrupts memory and deadlocks at run time. Reading the configuration before anything
# else gives every file the Win32 ones, as a Microsoft build has.
target_compile_options(qm_boost_headers INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include boost/asio/detail/config.hpp>")
add_library(Boost::headers ALIAS qm_boost_headers)

# Written only when it changes, so that configuring again does not rebuild Boost.JSON.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/generated/BoostJson.cpp" CONTENT "#include <boost/json/src.hpp>\n")
qm_third_party_library(qm_boost_json "${CMAKE_BINARY_DIR}/generated/BoostJson.cpp")
target_link_libraries(qm_boost_json PUBLIC qm_boost_headers)
add_library(Boost::json ALIAS qm_boost_json)

set(qrcodegen_dir "${QM_WINDOWS_DEPS}/src/qr-code-generator/cpp")
qm_third_party_library(qm_qrcodegen "${qrcodegen_dir}/qrcodegen.cpp")
target_include_directories(qm_qrcodegen SYSTEM PUBLIC "${qrcodegen_dir}")
add_library(PkgConfig::QRCODEGEN ALIAS qm_qrcodegen)

set(pugixml_dir "${QM_WINDOWS_DEPS}/src/pugixml/src")
qm_third_party_library(qm_pugixml "${pugixml_dir}/pugixml.cpp")
target_include_directories(qm_pugixml SYSTEM PUBLIC "${pugixml_dir}")
add_library(pugixml::pugixml ALIAS qm_pugixml)

set(gtest_dir "${QM_GOOGLETEST_SOURCE}/googletest")
set(gmock_dir "${QM_GOOGLETEST_SOURCE}/googlemock")
qm_third_party_library(qm_gtest "${gtest_dir}/src/gtest-all.cc")
target_include_directories(qm_gtest SYSTEM PUBLIC "${gtest_dir}/include" PRIVATE "${gtest_dir}")
target_link_libraries(qm_gtest PUBLIC Threads::Threads)
qm_third_party_library(qm_gmock "${gmock_dir}/src/gmock-all.cc")
target_include_directories(qm_gmock SYSTEM PUBLIC "${gmock_dir}/include" PRIVATE "${gmock_dir}")
target_link_libraries(qm_gmock PUBLIC qm_gtest)
qm_third_party_library(qm_gtest_main "${gtest_dir}/src/gtest_main.cc")
target_link_libraries(qm_gtest_main PUBLIC qm_gtest)
add_library(GTest::gtest ALIAS qm_gtest)
add_library(GTest::gmock ALIAS qm_gmock)
add_library(GTest::gtest_main ALIAS qm_gtest_main)

# The GCC runtime (libgcc, libstdc++) and winpthreads are linked into every module, so that
# qmwebaccess.dll imports only system DLLs and loads from any folder: Windows looks for a
# library's own imports beside the host's program, never beside the library. Each module then
# has its own copy of the C++ runtime, so nothing of it may cross between the host and the
# extension. "-static" also makes the driver link winpthreads' archive, not its import library.
add_link_options(-static)

# Test programs run under Wine, in a prefix of this build's own.
find_program(QM_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
find_program(QM_WINESERVER wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(QM_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")

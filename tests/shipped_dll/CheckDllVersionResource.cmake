cmake_minimum_required(VERSION 3.25)
# Reads the resources of the built library back into a resource script and checks the version
# resource against the project's version, and that the dialogs' resources survived beside it.
# cmake -DWINDRES=... -DDLL=... -DVERSION=a.b.c.d -P CheckDllVersionResource.cmake
execute_process(COMMAND "${WINDRES}" -J coff -i "${DLL}" -O rc OUTPUT_VARIABLE script RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} could not read the resources of ${DLL}")
endif()

string(REPLACE "." ", " numbers "${VERSION}")
set(failures "")
foreach(expected
    "FILEVERSION ${numbers}\n"
    "PRODUCTVERSION ${numbers}\n"
    "VALUE \"FileVersion\", \"${VERSION}\""
    "VALUE \"ProductVersion\", \"${VERSION}\""
    "VALUE \"ProductName\", \"QM WebAccess\""
    "VALUE \"FileDescription\", \""
    "VALUE \"OriginalFilename\", \"qmwebaccess.dll\"")
  string(FIND "${script}" "${expected}" at)
  if(at EQUAL -1)
    string(APPEND failures "  missing: ${expected}\n")
  endif()
endforeach()
# The four dialogs the Win32 backend creates from the library's own resources.
foreach(dialog 101 103 104 105)
  if(NOT script MATCHES "\n${dialog} DIALOGEX")
    string(APPEND failures "  missing: dialog ${dialog}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "the resources of ${DLL} are not as built:\n${failures}\n${script}")
endif()
message(STATUS "${DLL} carries version ${VERSION} and its dialogs")

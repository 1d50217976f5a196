cmake_minimum_required(VERSION 3.25)
# Reads the import table of each module, as the Windows loader sees it, and fails on any DLL
# that is not part of Windows. The loader looks for a library's imports beside the host's
# program and in the system folders, never beside the library, so any other DLL keeps the
# extension from loading in the file manager (error 126).
# cmake -DOBJDUMP=... -DMODULES="a.dll;b.exe" -P CheckDllImports.cmake
set(system_dlls
  advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll iphlpapi.dll
  kernel32.dll msvcrt.dll mswsock.dll ntdll.dll ole32.dll oleaut32.dll rpcrt4.dll secur32.dll
  shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll ws2_32.dll)

set(failures "")
foreach(module ${MODULES})
  execute_process(COMMAND "${OBJDUMP}" -p "${module}" OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} could not read ${module}")
  endif()
  string(REGEX MATCHALL "\n[ \t]*DLL Name: [^\n]+" lines "${table}")
  set(imports "")
  foreach(line ${lines})
    string(REGEX REPLACE "^\n[ \t]*DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" name)
    list(APPEND imports ${name})
  endforeach()
  # Every Windows module imports kernel32.dll; without it the table was not read.
  if(NOT "kernel32.dll" IN_LIST imports)
    message(FATAL_ERROR "no import of kernel32.dll found in ${module}; the table was not read:\n${table}")
  endif()
  foreach(name ${imports})
    if(NOT name IN_LIST system_dlls)
      string(APPEND failures "  ${module} imports ${name}, which is not a DLL of Windows\n")
    endif()
  endforeach()
  list(JOIN imports ", " import_text)
  message(STATUS "${module} imports ${import_text}")
endforeach()
if(failures)
  message(FATAL_ERROR "imports that Windows does not provide:\n${failures}")
endif()

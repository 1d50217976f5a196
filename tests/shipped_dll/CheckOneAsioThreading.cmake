cmake_minimum_required(VERSION 3.25)
# Checks that every part of the library uses one kind of Asio thread and mutex. Asio chooses
# between its POSIX and Win32 ones per source file, so a library holding both has source files
# that disagree on the layout of the same objects.
# cmake -DNM=... -DSYMBOLS=<the library's debug file> -P CheckOneAsioThreading.cmake
execute_process(COMMAND "${NM}" -C "${SYMBOLS}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not read ${SYMBOLS}")
endif()
foreach(kind posix win)
  string(REGEX MATCH "asio::detail::${kind}_(thread|mutex|event)" found_${kind} "${symbols}")
endforeach()
if(NOT found_posix AND NOT found_win)
  message(FATAL_ERROR "no Asio thread or mutex among the symbols of ${SYMBOLS}; were they read?")
endif()
if(found_posix AND found_win)
  message(FATAL_ERROR "${SYMBOLS} holds both ${found_posix} and ${found_win}: its source files disagree on "
                      "Asio's threading")
endif()

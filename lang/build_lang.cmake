# cmake -DSQLITE3=<sqlite3> -DOUTPUT=<lang.lan> -DSOURCES=<a.sql;b.sql> -P build_lang.cmake
# Builds into a temporary file and renames it into place, so that a failed
# build never leaves half a language file behind.
set(temp ${OUTPUT}.tmp)
file(REMOVE ${temp})
foreach(sql IN LISTS SOURCES)
  execute_process(COMMAND ${SQLITE3} -bail ${temp} INPUT_FILE ${sql} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE ${temp})
    message(FATAL_ERROR "lang.lan: ${sql} failed: ${err}")
  endif()
endforeach()
file(RENAME ${temp} ${OUTPUT})

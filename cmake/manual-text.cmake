# Writes INPUT to OUTPUT as text with CR LF line ends; with MANDOC and COL set, the
# INPUT is a manual page, formatted first.
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Tutf8 ${INPUT} COMMAND ${COL} -b -x
                  OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "formatting ${INPUT} failed")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

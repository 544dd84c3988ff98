# Writes the text INPUT to OUTPUT with CR LF line ends. The text must be ASCII:
# Notepad reads other bytes in the ANSI code page, a console in the OEM one.
file(READ ${INPUT} text)
if(text MATCHES "[^\t\r\n -~]")
  message(FATAL_ERROR "${INPUT}: a byte other than printable ASCII, a tab or a line end")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")

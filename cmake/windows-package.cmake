# The package for Windows users: a ZIP with the stripped program, its manual for
# Windows, a short README and the licence, all plain ASCII text with CR LF line
# ends, as Notepad and a console of any code page show them.

configure_file(${PROJECT_SOURCE_DIR}/doc/tabwende-windows.txt.in ${CMAKE_BINARY_DIR}/tabwende-windows.txt @ONLY)
set(windows_texts "")
foreach(text IN ITEMS "${CMAKE_BINARY_DIR}/tabwende-windows.txt|TABWENDE.TXT"
                      "${PROJECT_SOURCE_DIR}/doc/windows-readme.txt|README.TXT"
                      "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.TXT")
  string(REPLACE "|" ";" text "${text}")
  list(GET text 0 input)
  list(GET text 1 name)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${CMAKE_BINARY_DIR}/${name}
            -P ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/windows-text.cmake)
  list(APPEND windows_texts ${CMAKE_BINARY_DIR}/${name})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

# The program lands at the top of the folder too (CMAKE_INSTALL_BINDIR is "." in
# the preset), beside its texts.
install(FILES ${windows_texts} DESTINATION .)

include(${PROJECT_SOURCE_DIR}/cmake/source-date.cmake)
tabwende_cpack_source_date()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tabwende)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
include(CPack)

# The package for Windows users: a ZIP with the program, the manual as text and a
# short README, all with CR LF line ends.

find_program(MANDOC_PROGRAM mandoc REQUIRED)
find_program(COL_PROGRAM col REQUIRED)
set(manual_text ${CMAKE_BINARY_DIR}/TABWENDE.TXT)
add_custom_command(
  OUTPUT ${manual_text}
  COMMAND ${CMAKE_COMMAND} -DMANDOC=${MANDOC_PROGRAM} -DCOL=${COL_PROGRAM}
          -DINPUT=${PROJECT_BINARY_DIR}/doc/tabwende.1 -DOUTPUT=${manual_text}
          -P ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
  DEPENDS ${PROJECT_BINARY_DIR}/doc/tabwende.1 ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
  COMMENT "Formatting the manual as text")
set(readme_text ${CMAKE_BINARY_DIR}/README.TXT)
add_custom_command(
  OUTPUT ${readme_text}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/doc/windows-readme.txt -DOUTPUT=${readme_text}
          -P ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/windows-readme.txt ${PROJECT_SOURCE_DIR}/cmake/manual-text.cmake)
add_custom_target(windows_texts ALL DEPENDS ${manual_text} ${readme_text})

# The program lands at the top of the folder too (CMAKE_INSTALL_BINDIR is "." in
# the preset), beside its texts.
install(FILES ${manual_text} ${readme_text} DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tabwende)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The time of the newest entry of debian/changelog as seconds since 1970, as
# dpkg-buildpackage takes it for SOURCE_DATE_EPOCH: the packages' files carry it
# in place of the time they were built, so that every build of a version is the
# same. A SOURCE_DATE_EPOCH of the environment, at cpack's run, stands.
function(tabwende_source_date_epoch changelog variable)
  file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: the newest entry has no date of the form 'Wed, 23 Dec 2026 12:00:00 +0000'")
  endif()
  set(day ${CMAKE_MATCH_1})
  list(FIND months ${CMAKE_MATCH_2} month)
  set(year ${CMAKE_MATCH_3})
  math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  # Days since 1970-01-01 of a date of the proleptic Gregorian calendar, with the
  # year taken to begin in March so that the leap day comes last.
  # (month counts from 0 for January, then from 0 for March)
  if(month LESS 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 10")
  else()
    math(EXPR month "${month} - 2")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR days "${era} * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year} - 719468")
  math(EXPR seconds "${days} * 86400 + ${clock} - ${offset}")
  set(${variable} ${seconds} PARENT_SCOPE)
endfunction()

# Has cpack take the changelog's time when its environment names none, and pack in
# UTC: a ZIP's DOS times are local times. cpack reads the file at its start,
# before it packs.
function(tabwende_cpack_source_date)
  tabwende_source_date_epoch(${PROJECT_SOURCE_DIR}/debian/changelog epoch)
  set(config ${PROJECT_BINARY_DIR}/CPackSourceDate.cmake)
  file(WRITE ${config} "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${epoch})\nendif()\n"
                       "set(ENV{TZ} UTC0)\n")
  set(CPACK_PROJECT_CONFIG_FILE ${config} PARENT_SCOPE)
endfunction()

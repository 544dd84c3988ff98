# The newest entry of debian/changelog dates the release: the banner and the manual
# page name its day, and the packages' files carry its time. It is read from the
# source, never from the clock, so that every build of a version is the same.

# The date of the newest entry's trailer, as it is written there: sets
# <prefix>_DAY, _MONTH (1 to 12), _YEAR, _CLOCK (seconds since midnight) and
# _OFFSET (seconds east of UTC).
function(tabwende_changelog_date changelog prefix)
  file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  if(NOT trailer MATCHES "  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9]+):([0-9]+):([0-9]+) ([-+])([0-9][0-9])([0-9][0-9])$")
    message(FATAL_ERROR "${changelog}: the newest entry has no date of the form 'Wed, 23 Dec 2026 12:00:00 +0000'")
  endif()
  list(FIND months ${CMAKE_MATCH_2} month)
  if(month LESS 0)
    message(FATAL_ERROR "${changelog}: the newest entry's month '${CMAKE_MATCH_2}' is not one of ${months}")
  endif()
  math(EXPR day "${CMAKE_MATCH_1} + 0")
  math(EXPR month "${month} + 1")
  math(EXPR clock "${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6}")
  math(EXPR offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
  set(${prefix}_DAY ${day} PARENT_SCOPE)
  set(${prefix}_MONTH ${month} PARENT_SCOPE)
  set(${prefix}_YEAR ${CMAKE_MATCH_3} PARENT_SCOPE)
  set(${prefix}_CLOCK ${clock} PARENT_SCOPE)
  set(${prefix}_OFFSET ${offset} PARENT_SCOPE)
endfunction()

# The release's day, in the two forms that are shown: TABWENDE_RELEASE_DATE as the
# manual page's footer gives it (2026-12-23) and TABWENDE_RELEASE_DATE_TEXT as the
# banner does (23. Dezember 2026). A new changelog entry configures the build again.
function(tabwende_release_date changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
  tabwende_changelog_date(${changelog} entry)
  set(names Januar Februar März April Mai Juni Juli August September Oktober November Dezember)
  math(EXPR index "${entry_MONTH} - 1")
  list(GET names ${index} name)
  set(month ${entry_MONTH})
  set(day ${entry_DAY})
  if(month LESS 10)
    set(month 0${month})
  endif()
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(TABWENDE_RELEASE_DATE ${entry_YEAR}-${month}-${day} PARENT_SCOPE)
  set(TABWENDE_RELEASE_DATE_TEXT "${entry_DAY}. ${name} ${entry_YEAR}" PARENT_SCOPE)
endfunction()

# The time of the newest entry as seconds since 1970, as dpkg-buildpackage takes
# it for SOURCE_DATE_EPOCH: the packages' files carry it in place of the time they
# were built. A SOURCE_DATE_EPOCH of the environment, at cpack's run, stands.
function(tabwende_source_date_epoch changelog variable)
  tabwende_changelog_date(${changelog} entry)
  set(day ${entry_DAY})
  set(year ${entry_YEAR})
  # Days since 1970-01-01 of a date of the proleptic Gregorian calendar, with the
  # year taken to begin in March so that the leap day comes last.
  # (month counts from 0 for March)
  if(entry_MONTH LESS 3)
    math(EXPR year "${year} - 1")
    math(EXPR month "${entry_MONTH} + 9")
  else()
    math(EXPR month "${entry_MONTH} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR days "${era} * 146097 + ${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year} - 719468")
  math(EXPR seconds "${days} * 86400 + ${entry_CLOCK} - ${entry_OFFSET}")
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

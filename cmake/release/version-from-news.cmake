# SPDX-License-Identifier: MIT
# The version and the release date, as NEWS's first heading gives them,
# "* Version X.Y (YYYY-MM-DD)": FRAGMARK_VERSION, FRAGMARK_RELEASE_DATE and
# FRAGMARK_SOURCE_DATE_EPOCH, that date at midnight UTC in seconds since
# 1970, the time of every file of a reproducible build.  Read before
# project(), which takes the version from here; a new heading in NEWS is a new
# release, and the build configures itself again.
function(fragmark_read_news)
    set(news "${CMAKE_CURRENT_SOURCE_DIR}/NEWS")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${news}")
    file(STRINGS "${news}" heading REGEX "^\\* Version " LIMIT_COUNT 1)
    if(NOT heading MATCHES "^\\* Version ([0-9]+(\\.[0-9]+)*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
        message(FATAL_ERROR "NEWS's first heading, \"${heading}\", is not \"* Version X.Y (YYYY-MM-DD)\".")
    endif()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_3}-${CMAKE_MATCH_4}-${CMAKE_MATCH_5}")

    # Days since 1970-01-01 of a date in the proleptic Gregorian calendar, counted
    # from 1 March of year 0 so that the leap day ends each year (Howard
    # Hinnant's days_from_civil).  A leading 1 keeps math() from reading "08" as
    # anything but eight.
    math(EXPR year "${CMAKE_MATCH_3}")
    math(EXPR month "1${CMAKE_MATCH_4} - 100")
    math(EXPR day "1${CMAKE_MATCH_5} - 100")
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "NEWS's first heading dates the release ${date}, which is no date.")
    endif()
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400")
    set(FRAGMARK_VERSION "${version}" PARENT_SCOPE)
    set(FRAGMARK_RELEASE_DATE "${date}" PARENT_SCOPE)
    set(FRAGMARK_SOURCE_DATE_EPOCH "${epoch}" PARENT_SCOPE)
endfunction()
fragmark_read_news()

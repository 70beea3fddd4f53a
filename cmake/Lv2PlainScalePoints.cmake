# Run with -DTTL=<bundle>/dsp.ttl after the framework has written the LV2 description.
#
# The framework's generator gives each choice parameter scale points with normalised values
# (0, 0.333333, 0.666667, 1) while the parameter's lv2:minimum/lv2:maximum and the values the
# plug-in takes through patch:Set are the plain range (0 .. count-1). A host that offers the
# menu would send the normalised value and select the wrong item, so each scale point gets the
# plain value of its step instead.
#
# It also writes every whole-number lv2:minimum, lv2:maximum and lv2:default as a decimal
# ("1.0", not "1"): the parameters are atom:Float, and an integer literal is not a float to a
# strict reader. Nothing else in the file changes, and a file already fixed is left untouched.

cmake_minimum_required (VERSION 3.22)

if (NOT TTL OR NOT EXISTS "${TTL}")
    message (FATAL_ERROR "no LV2 description at '${TTL}'")
endif()

file (READ "${TTL}" original)
if (original STREQUAL "")
    message (FATAL_ERROR "${TTL} is empty")
endif()
set (rest "${original}")
set (result "")
set (marker "\tlv2:scalePoint ")
string (LENGTH "${marker}" markerLength)

while (TRUE)
    string (FIND "${rest}" "${marker}" at)
    if (at EQUAL -1)
        string (APPEND result "${rest}")
        break()
    endif()

    # The statement's range is in the text since the blank line before it.
    string (SUBSTRING "${rest}" 0 ${at} head)
    string (FIND "${head}" "\n\n" statementStart REVERSE)
    if (statementStart EQUAL -1)
        set (statementStart 0)
    endif()
    string (SUBSTRING "${head}" ${statementStart} -1 statement)
    if (NOT statement MATCHES "\n(plug:[^\n]+)\n")
        message (FATAL_ERROR "${TTL}: scale points outside a parameter")
    endif()
    set (parameter "${CMAKE_MATCH_1}")
    if (NOT statement MATCHES "lv2:minimum (-?[0-9]+)(\\.0)?[ \t]*;" OR NOT statement MATCHES "lv2:maximum (-?[0-9]+)(\\.0)?[ \t]*;")
        message (FATAL_ERROR "${TTL}: ${parameter} has scale points but no whole-number range")
    endif()
    string (REGEX MATCH "lv2:minimum (-?[0-9]+)" ignored "${statement}")
    set (minimum "${CMAKE_MATCH_1}")
    string (REGEX MATCH "lv2:maximum (-?[0-9]+)" ignored "${statement}")
    set (maximum "${CMAKE_MATCH_1}")

    string (SUBSTRING "${rest}" ${at} -1 tail)
    string (FIND "${tail}" "] .\n" end)
    if (end EQUAL -1)
        message (FATAL_ERROR "${TTL}: the scale points of ${parameter} do not end")
    endif()
    string (SUBSTRING "${tail}" 0 ${end} points)
    string (SUBSTRING "${tail}" ${end} -1 rest)
    string (APPEND result "${head}")

    # Each point's value becomes minimum + its position.
    set (step 0)
    while (TRUE)
        string (FIND "${points}" "rdf:value " valueAt)
        if (valueAt EQUAL -1)
            string (APPEND result "${points}")
            break()
        endif()
        math (EXPR numberAt "${valueAt} + 10")
        string (SUBSTRING "${points}" 0 ${numberAt} before)
        string (SUBSTRING "${points}" ${numberAt} -1 points)
        string (FIND "${points}" " ;" numberEnd)
        if (numberEnd EQUAL -1)
            message (FATAL_ERROR "${TTL}: a scale point of ${parameter} has no value")
        endif()
        string (SUBSTRING "${points}" ${numberEnd} -1 points)
        math (EXPR plain "${minimum} + ${step}")
        string (APPEND result "${before}${plain}.0")
        math (EXPR step "${step} + 1")
    endwhile()

    math (EXPR expected "${maximum} - ${minimum} + 1")
    if (NOT step EQUAL expected)
        message (FATAL_ERROR "${TTL}: ${parameter} has ${step} scale points for the range ${minimum} .. ${maximum}")
    endif()
endwhile()

# A statement's last value ends in " .", so the number must be followed by its terminator and
# the end of the line, or "0.8 ;" would read as "0" and ".8 ;".
string (REGEX REPLACE "(lv2:(minimum|maximum|default) -?[0-9]+)([ \t]*[;.]\n)" "\\1.0\\3" result "${result}")

if (NOT result STREQUAL original)
    file (WRITE "${TTL}" "${result}")
endif()

# Runs lv2_validate on every Turtle file of the bundle and fails on any finding outside the
# list below, and on any listed finding that no longer occurs (the list stays exact). The listed ones all come from the framework's Turtle generator, of whose output
# this project changes only the choice parameters' scale point values; hosts accept them:
#  - doap:maintainer and doap:release on the plug-in: the validator does not infer that an
#    lv2:Plugin is a doap:Project.
#  - lv2:enumeration as a property of a choice parameter: the generator attaches port
#    properties to patch parameters; hosts read it to show a menu.
#  - the UI lists ui:noUserResize as extension data and opts:interface as an optional feature
#    (each belongs to the other list); the UI loads regardless.
#  - the preset written for the single program stores the generator's own Program property,
#    which no vocabulary defines.
set (PLUGIN "https://thudmor.example/lv2/thudmor")
set (LV2 "http://lv2plug.in/ns/lv2core#")
set (known
    "Subject not in domain <http://usefulinc.com/ns/doap#Project>|${PLUGIN}|http://usefulinc.com/ns/doap#maintainer|_:b"
    "Subject not in domain <http://usefulinc.com/ns/doap#Project>|${PLUGIN}|http://usefulinc.com/ns/doap#release|_:b"
    "Subject not in domain <${LV2}Port>|${PLUGIN}:<parameter>|${LV2}portProperty|${LV2}enumeration"
    "Object not in range <${LV2}ExtensionData>|${PLUGIN}:UI|${LV2}extensionData|http://lv2plug.in/ns/extensions/ui#noUserResize"
    "Object not in range <${LV2}Feature>|${PLUGIN}:UI|${LV2}optionalFeature|http://lv2plug.in/ns/ext/options#interface"
    "Use of undefined property|_:b|${PLUGIN}:Program|0"
    "Property <${PLUGIN}:Program> has no label|_:b|${PLUGIN}:Program|0")

file (GLOB ttl "${BUNDLE}/*.ttl")
if (NOT ttl)
    message (FATAL_ERROR "no Turtle files in ${BUNDLE}")
endif()
execute_process (COMMAND "${VALIDATE}" ${ttl} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set (err "${out}${err}")
message ("${err}")
if (NOT err MATCHES "Found [0-9]+ errors? among|checked [0-9]+ restrictions")
    message (FATAL_ERROR "lv2_validate gave no summary (exit ${status})")
endif()

# One finding is a "error:"/"warning:" line followed by subject, predicate and object lines.
string (REPLACE ";" "\\;" err "${err}")
string (REPLACE "\n" ";" lines "${err}")
set (findings "")
set (current "")
foreach (line IN LISTS lines)
    string (STRIP "${line}" line)
    if (line MATCHES "^(error|warning): (.*)$")
        if (current)
            list (APPEND findings "${current}")
        endif()
        set (current "${CMAKE_MATCH_2}")
    elseif (current AND NOT line STREQUAL "" AND NOT line MATCHES "^Found [0-9]+")
        string (REGEX REPLACE "^b[0-9]+$" "_:b" line "${line}")
        string (REGEX REPLACE "^(${PLUGIN}:)[a-z][a-z0-9_]*$" "\\1<parameter>" line "${line}")
        string (APPEND current "|${line}")
    endif()
endforeach()
if (current)
    list (APPEND findings "${current}")
endif()

set (unexpected 0)
foreach (finding IN LISTS findings)
    list (FIND known "${finding}" index)
    if (index EQUAL -1)
        message ("UNEXPECTED: ${finding}")
        math (EXPR unexpected "${unexpected} + 1")
    endif()
endforeach()
set (gone 0)
foreach (finding IN LISTS known)
    list (FIND findings "${finding}" index)
    if (index EQUAL -1)
        message ("NO LONGER FOUND (remove it from the list): ${finding}")
        math (EXPR gone "${gone} + 1")
    endif()
endforeach()
list (LENGTH findings total)
message ("lv2_validate: ${total} findings, ${unexpected} not on the known list, ${gone} listed but not found")
if (unexpected GREATER 0)
    message (FATAL_ERROR "lv2_validate found problems in the bundle")
endif()
if (gone GREATER 0)
    message (FATAL_ERROR "the list of known lv2_validate findings is out of date")
endif()

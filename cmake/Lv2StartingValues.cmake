# Run with -DTTL=<bundle>/dsp.ttl -DINIT_PATCH=<src/processor/InitPatch.cpp> -DURI=<plug-in URI>
# after Lv2PlainScalePoints.cmake.
#
# A fresh instance plays the init patch, not the parameters' defaults, and the framework's LV2
# wrapper answers no patch:Get, so a host's generic controls show lv2:default until something
# moves. Each parameter the init patch sets therefore gets the init value as its lv2:default,
# so the first picture and "reset to default" match what plays (VST3 keeps the defaults of the
# parameter set). The values come from the init patch's own table, as written there.
#
# It also gives the plug-in its licence (doap:license), which the framework's generator leaves
# out. A file already rewritten is left untouched.

cmake_minimum_required (VERSION 3.22)

foreach (variable TTL INIT_PATCH URI)
    if (NOT ${variable})
        message (FATAL_ERROR "${variable} not given")
    endif()
endforeach()
if (NOT EXISTS "${TTL}" OR NOT EXISTS "${INIT_PATCH}")
    message (FATAL_ERROR "no LV2 description at '${TTL}' or no init patch at '${INIT_PATCH}'")
endif()

set (license "<https://spdx.org/licenses/GPL-3.0-or-later>")

file (READ "${TTL}" original)
file (READ "${INIT_PATCH}" source)
set (result "${original}")

# Entries of the form { "env_attack", 0.0048105936f },
string (REGEX MATCHALL "{ \"[a-z_]+\", -?[0-9]+\\.[0-9]+f }" entries "${source}")
list (LENGTH entries count)
if (count LESS 40)
    message (FATAL_ERROR "${INIT_PATCH}: found ${count} init values, expected the whole table")
endif()

foreach (entry IN LISTS entries)
    string (REGEX MATCH "{ \"([a-z_]+)\", (-?[0-9]+\\.[0-9]+)f }" ignored "${entry}")
    set (id "${CMAKE_MATCH_1}")
    set (value "${CMAKE_MATCH_2}")

    # The parameter's statement runs from its subject line to the next blank line.
    string (FIND "${result}" "\nplug:${id}\n" at)
    if (at EQUAL -1)
        message (FATAL_ERROR "${TTL}: no parameter ${id}")
    endif()
    string (SUBSTRING "${result}" 0 ${at} head)
    string (SUBSTRING "${result}" ${at} -1 rest)
    string (FIND "${rest}" "\n\n" end)
    if (end EQUAL -1)
        string (LENGTH "${rest}" end)
    endif()
    string (SUBSTRING "${rest}" 0 ${end} statement)
    string (SUBSTRING "${rest}" ${end} -1 tail)

    if (NOT statement MATCHES "\tlv2:default -?[0-9.]+ ;")
        message (FATAL_ERROR "${TTL}: ${id} has no lv2:default")
    endif()
    string (REGEX REPLACE "\tlv2:default -?[0-9.]+ ;" "\tlv2:default ${value} ;" statement "${statement}")
    set (result "${head}${statement}${tail}")
endforeach()

string (FIND "${result}" "doap:license" hasLicense)
if (hasLicense EQUAL -1)
    string (FIND "${result}" "\n<${URI}>\n" at)
    if (at EQUAL -1)
        message (FATAL_ERROR "${TTL}: no statement about <${URI}>")
    endif()
    string (SUBSTRING "${result}" ${at} -1 rest)
    string (FIND "${rest}" "\tdoap:name " nameAt)
    if (nameAt EQUAL -1)
        message (FATAL_ERROR "${TTL}: <${URI}> has no doap:name")
    endif()
    string (SUBSTRING "${rest}" ${nameAt} -1 fromName)
    string (FIND "${fromName}" "\n" lineEnd)
    math (EXPR insertAt "${at} + ${nameAt} + ${lineEnd} + 1")
    string (SUBSTRING "${result}" 0 ${insertAt} before)
    string (SUBSTRING "${result}" ${insertAt} -1 after)
    set (result "${before}\tdoap:license ${license} ;\n${after}")
endif()

if (NOT result STREQUAL original)
    file (WRITE "${TTL}" "${result}")
endif()

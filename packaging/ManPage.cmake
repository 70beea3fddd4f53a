# Writes a manual page gzipped, as man readers and Debian expect: a command-line tool's from its
# --help text (-DRENDER=<program> -DNAME=<name> -DSUMMARY=<one line> -DVERSION=<version>), or one
# written by hand (-DPAGE=<file.1>). -DOUTPUT=<file.1.gz> names the result.
string (REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
get_filename_component (folder "${OUTPUT}" DIRECTORY)
file (MAKE_DIRECTORY "${folder}")
if (DEFINED PAGE)
    file (COPY_FILE "${PAGE}" "${page}")
    execute_process (COMMAND gzip -9nf "${page}" RESULT_VARIABLE result)
    if (NOT result EQUAL 0)
        message (FATAL_ERROR "gzip failed on ${page}")
    endif()
    file (RENAME "${page}.gz" "${OUTPUT}")
    return()
endif()

execute_process (COMMAND "${RENDER}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "${RENDER} --help failed: ${result}")
endif()

# groff takes a leading dot or quote as a request and a backslash as an escape.
string (REPLACE "\\" "\\e" help "${help}")
# Options take real minus signs.
string (REGEX REPLACE "([ \n])--" "\\1\\\\-\\\\-" help "${help}")
string (REGEX REPLACE "([ \n])-([a-z])" "\\1\\\\-\\2" help "${help}")
string (REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
# The first line is the usage, then the description up to the first option line.
string (FIND "${help}" "\n" end)
string (SUBSTRING "${help}" 0 ${end} synopsis)
string (REPLACE "Usage: " "" synopsis "${synopsis}")
math (EXPR end "${end} + 1")
string (SUBSTRING "${help}" ${end} -1 body)
string (FIND "${body}" "\n  \\-" end)
string (SUBSTRING "${body}" 0 ${end} description)
math (EXPR end "${end} + 1")
string (SUBSTRING "${body}" ${end} -1 options)
string (TOUPPER "${NAME}" title)

file (WRITE "${page}" ".TH ${title} 1 \"\" \"Thudmor ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS
.B ${synopsis}
.SH DESCRIPTION
${description}
.SH OPTIONS
.nf
${options}.fi
.SH SEE ALSO
The user manual in /usr/share/Thudmor/Documentation/index.html.
")
execute_process (COMMAND gzip -9nf "${page}" RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "gzip failed on ${page}")
endif()
file (RENAME "${page}.gz" "${OUTPUT}")

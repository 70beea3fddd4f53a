# Writes a C++ source holding every factory preset file as bytes, with its path below the
# Factory folder. Run as a script: cmake -DBANK_DIR=<presets/Factory> -DOUTPUT=<file.cpp> -P this.

file (GLOB_RECURSE bank_files RELATIVE "${BANK_DIR}" "${BANK_DIR}/*.thudmor")
list (SORT bank_files)

set (arrays "")
set (entries "")
set (index 0)
foreach (relative_path IN LISTS bank_files)
    file (READ "${BANK_DIR}/${relative_path}" hex HEX)
    string (LENGTH "${hex}" hex_length)
    math (EXPR size "${hex_length} / 2")
    string (REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    # Lines of a readable length, so compilers and diffs stay happy.
    string (REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
    string (APPEND arrays "const unsigned char preset${index}[] = {\n    ${bytes}\n};\n\n")
    string (REPLACE "\"" "\\\"" escaped_path "${relative_path}")
    string (APPEND entries "    { \"${escaped_path}\", preset${index}, ${size} },\n")
    math (EXPR index "${index} + 1")
endforeach()

set (source "// Generated from presets/Factory by cmake/EmbedFactoryBank.cmake; do not edit.\n\n")
string (APPEND source "#include \"presets/FactoryBankData.h\"\n\nnamespace\n{\n${arrays}} // namespace\n\n")
string (APPEND source "namespace FactoryBankData\n{\nconst Entry entries[] = {\n${entries}};\n\n")
string (APPEND source "const int numEntries = ${index};\n} // namespace FactoryBankData\n")

file (WRITE "${OUTPUT}" "${source}")

# Where `cmake --install` puts things. Without a prefix of your own everything goes into your home
# folder, where hosts and the desktop look without root (the user layout): ~/.vst3, ~/.lv2,
# ~/.local/bin and ~/.local/share. With a prefix (-DCMAKE_INSTALL_PREFIX=/usr/local) the system
# layout: lib/vst3, lib/lv2, bin and share below it.
#
# The layout is chosen again at install time: THUDMOR_INSTALL_LAYOUT=system in the environment of
# `cmake --install` installs the system layout from any build (tools/package.sh stages the Debian
# package that way). Install rules take their folders from THUDMOR_INSTALL_*_DIR, which name
# variables of the install script; the folders of the configured layout, for tests, are in
# THUDMOR_CONFIGURED_*_DIR. Included before any folder with install rules, so its choice runs
# first.

if (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT "$ENV{HOME}" STREQUAL "")
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}" CACHE PATH "Install prefix" FORCE)
    set (thudmor_default_layout user)
else()
    set (thudmor_default_layout system)
endif()

set (THUDMOR_INSTALL_LAYOUT "${thudmor_default_layout}" CACHE STRING
     "user: .vst3, .lv2, .local/bin and .local/share below the prefix (a home folder); system: lib/vst3, lib/lv2, bin, share")
set_property (CACHE THUDMOR_INSTALL_LAYOUT PROPERTY STRINGS user system)

set (thudmor_user_dirs vst3=.vst3 lv2=.lv2 bin=.local/bin data=.local/share)
set (thudmor_system_dirs vst3=lib/vst3 lv2=lib/lv2 bin=bin data=share)

if (NOT THUDMOR_INSTALL_LAYOUT MATCHES "^(user|system)$")
    message (FATAL_ERROR "THUDMOR_INSTALL_LAYOUT is '${THUDMOR_INSTALL_LAYOUT}': use user or system")
endif()
foreach (entry IN LISTS thudmor_${THUDMOR_INSTALL_LAYOUT}_dirs)
    string (REPLACE "=" ";" entry "${entry}")
    list (GET entry 0 kind)
    list (GET entry 1 folder)
    string (TOUPPER "${kind}" kind)
    set (THUDMOR_CONFIGURED_${kind}_DIR "${folder}")
    set (THUDMOR_INSTALL_${kind}_DIR "\${thudmor_install_${kind}_dir}")
endforeach()

install (CODE "
    set (thudmor_install_layout \"\$ENV{THUDMOR_INSTALL_LAYOUT}\")
    if (thudmor_install_layout STREQUAL \"\")
        set (thudmor_install_layout ${THUDMOR_INSTALL_LAYOUT})
    endif()
    if (thudmor_install_layout STREQUAL \"user\")
        set (thudmor_dirs \"${thudmor_user_dirs}\")
    elseif (thudmor_install_layout STREQUAL \"system\")
        set (thudmor_dirs \"${thudmor_system_dirs}\")
    else()
        message (FATAL_ERROR \"THUDMOR_INSTALL_LAYOUT is '\${thudmor_install_layout}': use user or system\")
    endif()
    foreach (entry IN LISTS thudmor_dirs)
        string (REGEX REPLACE \"=.*\" \"\" kind \"\${entry}\")
        string (REGEX REPLACE \".*=\" \"\" folder \"\${entry}\")
        string (TOUPPER \"\${kind}\" kind)
        set (thudmor_install_\${kind}_dir \"\${folder}\")
    endforeach()
    message (STATUS \"Install layout: \${thudmor_install_layout}\")")

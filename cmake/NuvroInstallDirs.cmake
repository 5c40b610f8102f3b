# Where an install puts the files the system looks for in fixed places, and the installed paths
# the programs are built with. Included before src/: the link layer names the installed udev rule
# in its permission hint.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/NuvroUdevRule.cmake)

set(NUVRO_USB_VENDOR "" CACHE STRING
    "NUVRO's USB vendor ID (4 hex digits); with NUVRO_USB_PRODUCT the udev rule matches NUVRO only")
set(NUVRO_USB_PRODUCT "" CACHE STRING
    "NUVRO's USB product ID (4 hex digits); with NUVRO_USB_VENDOR the udev rule matches NUVRO only")
set(NUVRO_UDEV_RULES_DIR "" CACHE STRING
    "Folder for the udev rule, absolute or under the prefix; empty: lib/udev/rules.d when the prefix is /usr, else /etc/udev/rules.d")

# udev reads rules only from /usr/lib/udev/rules.d (the distribution's) and /etc/udev/rules.d
# (the administrator's): a rule under /usr/local would never apply.
if(NUVRO_UDEV_RULES_DIR)
    set(NUVRO_UDEV_RULES_INSTALL_DIR ${NUVRO_UDEV_RULES_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(NUVRO_UDEV_RULES_INSTALL_DIR lib/udev/rules.d)
else()
    set(NUVRO_UDEV_RULES_INSTALL_DIR /etc/udev/rules.d)
endif()
if(IS_ABSOLUTE ${NUVRO_UDEV_RULES_INSTALL_DIR})
    set(NUVRO_UDEV_RULE_FILE ${NUVRO_UDEV_RULES_INSTALL_DIR}/70-nuvro.rules)
else()
    set(NUVRO_UDEV_RULE_FILE ${CMAKE_INSTALL_PREFIX}/${NUVRO_UDEV_RULES_INSTALL_DIR}/70-nuvro.rules)
endif()

# Written now so a bad USB ID stops the configure at once.
nuvro_udev_rule(OUTPUT ${CMAKE_BINARY_DIR}/install/70-nuvro.rules
    VENDOR "${NUVRO_USB_VENDOR}" PRODUCT "${NUVRO_USB_PRODUCT}")

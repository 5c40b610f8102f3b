# nuvro_udev_rule(OUTPUT <file> [VENDOR <id>] [PRODUCT <id>]) writes the udev rule that lets the
# person at the seat open NUVRO's serial port. With both USB IDs (4 hex digits each) it matches
# only that device; with neither it is the general rule for every USB CDC serial port. Anything
# else stops the configure. Also usable in script mode (`cmake -P`).
set(_nuvro_udev_sources ${CMAKE_CURRENT_LIST_DIR}/../resources/linux)

function(nuvro_udev_rule)
    cmake_parse_arguments(ARG "" "OUTPUT;VENDOR;PRODUCT" "" ${ARGN})
    if(NOT ARG_OUTPUT)
        message(FATAL_ERROR "nuvro_udev_rule: OUTPUT is required")
    endif()
    foreach(which VENDOR PRODUCT)
        set(value "${ARG_${which}}")
        if(NOT "${value}" STREQUAL "" AND NOT "${value}" MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
            message(FATAL_ERROR "NUVRO_USB_${which} must be a USB ID of 4 hex digits "
                "(as lsusb shows it, e.g. 1209), not '${value}'")
        endif()
    endforeach()
    if("${ARG_VENDOR}" STREQUAL "" AND "${ARG_PRODUCT}" STREQUAL "")
        configure_file(${_nuvro_udev_sources}/70-nuvro.rules ${ARG_OUTPUT} COPYONLY)
    elseif("${ARG_VENDOR}" STREQUAL "" OR "${ARG_PRODUCT}" STREQUAL "")
        message(FATAL_ERROR "set both NUVRO_USB_VENDOR and NUVRO_USB_PRODUCT, or neither "
            "(then the rule covers every USB serial port)")
    else()
        # sysfs spells the IDs in lower case, and udev compares them as text.
        string(TOLOWER "${ARG_VENDOR}" NUVRO_USB_VENDOR)
        string(TOLOWER "${ARG_PRODUCT}" NUVRO_USB_PRODUCT)
        configure_file(${_nuvro_udev_sources}/70-nuvro-device.rules.in ${ARG_OUTPUT} @ONLY)
    endif()
endfunction()

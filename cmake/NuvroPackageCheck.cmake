# Read by cpack before it packages: the build must have been configured for /usr.
if(NOT CPACK_NUVRO_CONFIGURED_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(FATAL_ERROR "this build is configured for ${CPACK_NUVRO_CONFIGURED_PREFIX}; the "
        "package installs into ${CPACK_PACKAGING_INSTALL_PREFIX}: configure with "
        "-DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX} (`make package` does)")
endif()

# cmake -DOUTPUT=<file> [-DVENDOR=<id>] [-DPRODUCT=<id>] -P write_udev_rule.cmake: the udev rule
# exactly as a configure writes it, for the install test's table of USB IDs.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/NuvroUdevRule.cmake)
nuvro_udev_rule(OUTPUT "${OUTPUT}" VENDOR "${VENDOR}" PRODUCT "${PRODUCT}")

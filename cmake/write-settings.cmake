# Writes the settings source OUT from the ZORVIK_* variables. Included by the build, and run as
# a script by the tests and the demo to make a variant of the program:
#   cmake -DOUT=FILE -DZORVIK_CONTENT_SERVER=... -DZORVIK_PUBLIC_KEY_FILE=...
#         -DZORVIK_SIGNER_IDENTITY=... -DZORVIK_COMMUNITY_LINK=... -DZORVIK_EXTRA_CA_FILE=...
#         [-DZORVIK_SIGNATURE_THRESHOLD=N] -P cmake/write-settings.cmake
if(NOT DEFINED ZORVIK_SIGNATURE_THRESHOLD)
  set(ZORVIK_SIGNATURE_THRESHOLD 1)
endif()
if(NOT ZORVIK_SIGNATURE_THRESHOLD MATCHES "^[1-9][0-9]?$")
  message(FATAL_ERROR "ZORVIK_SIGNATURE_THRESHOLD must be a number from 1 to 99: ${ZORVIK_SIGNATURE_THRESHOLD}")
endif()
file(READ "${ZORVIK_PUBLIC_KEY_FILE}" ZORVIK_PUBLIC_KEY_RING)
configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.cpp.in ${OUT} @ONLY)

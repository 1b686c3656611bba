# The integrity value of the installation's "db/root.cer", the only trust
# anchor of the remote-signing connection.
#
# OSTROVA_ROOTCER_INTEGRITY is the expected start (40 characters) of the
# base64 text of the file's SHA-256 digest; release builds pass the value of
# the root certificate they install. Without it the build makes a test service
# root (certificate and key) in the build tree and takes its value, so that
# the remote-signing test service, whose server certificate is issued from that
# root, is the one service this build talks to. The key never leaves the build
# tree.
#
# Needs OSTROVA_OPENSSL_EXECUTABLE and _ostrova_openssl (RootDbAnchor.cmake).
# Sets for the whole project:
#   OSTROVA_ROOTCER_INTEGRITY_VALUE   the value the library carries
#   OSTROVA_REMOTE_TEST_ROOT          ON when that value is the test root's
#   OSTROVA_REMOTE_TEST_DIR           folder of the test root: root.cer (DER, what a
#                                     test installation installs), root.pem, root.key

set(OSTROVA_ROOTCER_INTEGRITY "" CACHE STRING
  "First 40 base64 characters of the SHA-256 digest of the installed db/root.cer (empty: generate a test service root in the build tree)")

set(OSTROVA_REMOTE_TEST_DIR ${CMAKE_BINARY_DIR}/remote-test-root)

function(_ostrova_make_remote_test_root dir)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/root.cnf
    "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nC=IT\nO=Ostrova test\nCN=Ostrova test remote-signing service root\n"
    "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\n")
  _ostrova_openssl(req -x509 -newkey rsa:2048 -nodes -sha256 -days 7300 -set_serial 1
    -config ${dir}/root.cnf -extensions ext -keyout ${dir}/root.key -out ${dir}/root.pem)
  _ostrova_openssl(x509 -in ${dir}/root.pem -outform DER -out ${dir}/root.cer)
  file(CHMOD ${dir}/root.key PERMISSIONS OWNER_READ OWNER_WRITE)
endfunction()

# The value of a file: SHA-256, base64, the first 40 characters.
function(_ostrova_rootcer_value file out)
  execute_process(
    COMMAND ${OSTROVA_OPENSSL_EXECUTABLE} dgst -sha256 -binary ${file}
    COMMAND ${OSTROVA_OPENSSL_EXECUTABLE} base64 -A
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "digest of ${file} failed: ${err}")
  endif()
  string(SUBSTRING "${text}" 0 40 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The test root exists in every build: the test service runs from it, and
# tests skip what needs the library to trust it when a real value is given.
if(NOT EXISTS ${OSTROVA_REMOTE_TEST_DIR}/root.cer OR NOT EXISTS ${OSTROVA_REMOTE_TEST_DIR}/root.key)
  _ostrova_make_remote_test_root(${OSTROVA_REMOTE_TEST_DIR})
endif()

if(OSTROVA_ROOTCER_INTEGRITY)
  set(OSTROVA_ROOTCER_INTEGRITY_VALUE "${OSTROVA_ROOTCER_INTEGRITY}")
  set(OSTROVA_REMOTE_TEST_ROOT OFF)
else()
  _ostrova_rootcer_value(${OSTROVA_REMOTE_TEST_DIR}/root.cer OSTROVA_ROOTCER_INTEGRITY_VALUE)
  set(OSTROVA_REMOTE_TEST_ROOT ON)
  message(WARNING "OSTROVA_ROOTCER_INTEGRITY is not set: this build accepts the test service root in the "
    "build tree (${OSTROVA_REMOTE_TEST_DIR}/root.cer) as db/root.cer for remote signing. Never ship it.")
endif()

if(NOT OSTROVA_ROOTCER_INTEGRITY_VALUE MATCHES "^[A-Za-z0-9+/]+$")
  message(FATAL_ERROR "OSTROVA_ROOTCER_INTEGRITY must be 40 base64 characters (no padding), got '${OSTROVA_ROOTCER_INTEGRITY_VALUE}'")
endif()
string(LENGTH "${OSTROVA_ROOTCER_INTEGRITY_VALUE}" _rootcer_length)
if(NOT _rootcer_length EQUAL 40)
  message(FATAL_ERROR "OSTROVA_ROOTCER_INTEGRITY must be 40 base64 characters, got ${_rootcer_length}")
endif()

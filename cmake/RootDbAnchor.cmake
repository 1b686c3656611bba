# The built-in trust anchor of the signed root database.
#
# OSTROVA_ROOTDB_ANCHOR names a PEM file holding exactly one CA certificate;
# release builds pass the real one. Without it the build makes a test anchor
# and a database-signing certificate and key in the build tree, and tests and
# demo sign their root databases with those. The key never leaves the build tree.
#
# Sets for the whole project:
#   OSTROVA_ROOTDB_ANCHOR_PEM      the anchor text the library carries
#   OSTROVA_ROOTDB_TEST_ANCHOR     ON when that anchor is the generated test one
#   OSTROVA_ROOTDB_TEST_DIR        folder of the generated files (test anchor only)
#   OSTROVA_ROOTDB_ANCHOR_FILE     the anchor's PEM file

set(OSTROVA_ROOTDB_ANCHOR "" CACHE FILEPATH
  "PEM file with the one CA certificate trusted for the signed root database (empty: generate a test anchor in the build tree)")

find_program(OSTROVA_OPENSSL_EXECUTABLE openssl REQUIRED)

function(_ostrova_openssl)
  execute_process(COMMAND ${OSTROVA_OPENSSL_EXECUTABLE} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
endfunction()

# A test anchor (self-signed CA) and a leaf that passes OpenSSL's S/MIME
# signing purpose: key usage digitalSignature and nonRepudiation, no EKU.
# what names the pair in their subjects ("root database", "update").
function(_ostrova_make_test_anchor dir what)
  file(MAKE_DIRECTORY ${dir})
  set(days 7300)
  file(WRITE ${dir}/anchor.cnf
    "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nC=IT\nO=Ostrova test\nCN=Ostrova test ${what} anchor\n"
    "[ext]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
  file(WRITE ${dir}/signer.cnf
    "[req]\ndistinguished_name=dn\nprompt=no\n[dn]\nC=IT\nO=Ostrova test\nCN=Ostrova test ${what} signer\n"
    "[ext]\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n"
    "subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n")
  _ostrova_openssl(req -x509 -newkey rsa:2048 -nodes -sha256 -days ${days} -set_serial 1
    -config ${dir}/anchor.cnf -extensions ext -keyout ${dir}/anchor.key -out ${dir}/anchor.pem)
  _ostrova_openssl(req -new -newkey rsa:2048 -nodes -sha256 -config ${dir}/signer.cnf
    -keyout ${dir}/signer.key -out ${dir}/signer.csr)
  _ostrova_openssl(x509 -req -sha256 -days ${days} -set_serial 2 -in ${dir}/signer.csr
    -CA ${dir}/anchor.pem -CAkey ${dir}/anchor.key -extfile ${dir}/signer.cnf -extensions ext
    -out ${dir}/signer.pem)
  file(CHMOD ${dir}/anchor.key ${dir}/signer.key PERMISSIONS OWNER_READ OWNER_WRITE)
  file(REMOVE ${dir}/signer.csr)
endfunction()

# The text of an anchor file given as option (its name, for the messages),
# into out: exactly one self-signed CA certificate in PEM and nothing else.
function(_ostrova_read_anchor option anchor_file out)
  if(NOT EXISTS ${anchor_file})
    message(FATAL_ERROR "${option}: no file ${anchor_file}")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${anchor_file})
  file(READ ${anchor_file} anchor_text)
  string(REPLACE "\r" "" anchor_text "${anchor_text}")
  string(STRIP "${anchor_text}" anchor_text)
  if(NOT anchor_text MATCHES "^-----BEGIN CERTIFICATE-----\n[A-Za-z0-9+/=\n]+\n-----END CERTIFICATE-----$")
    message(FATAL_ERROR "${option}: ${anchor_file} must hold exactly one PEM certificate and nothing else")
  endif()
  # The store holds this certificate alone, so it must be a self-signed CA:
  # the chain of a signer has to end in it.
  execute_process(COMMAND ${OSTROVA_OPENSSL_EXECUTABLE} verify -no_check_time -CAfile ${anchor_file} ${anchor_file}
    RESULT_VARIABLE anchor_rc OUTPUT_QUIET ERROR_VARIABLE anchor_err)
  if(NOT anchor_rc EQUAL 0)
    message(FATAL_ERROR "${option}: ${anchor_file} is not a self-signed CA certificate: ${anchor_err}")
  endif()
  set(${out} "${anchor_text}\n" PARENT_SCOPE)
endfunction()

# ostrova_choose_anchor(OPTION PREFIX FOLDER WHAT USE): the anchor the cache
# option names, or else a test anchor generated in the build folder FOLDER
# (WHAT names its use in the certificates; USE is the warning's text, where
# @DIR@ stands for that folder). Sets
# PREFIX_TEST_ANCHOR, PREFIX_TEST_DIR (empty for a given anchor),
# PREFIX_ANCHOR_FILE and PREFIX_ANCHOR_PEM in the caller's scope.
function(ostrova_choose_anchor option prefix folder what use)
  if(${option})
    set(file ${${option}})
    set(test_anchor OFF)
    set(test_dir "")
  else()
    set(test_dir ${CMAKE_BINARY_DIR}/${folder})
    set(file ${test_dir}/anchor.pem)
    set(test_anchor ON)
    if(NOT EXISTS ${test_dir}/signer.pem)
      _ostrova_make_test_anchor(${test_dir} "${what}")
    endif()
    string(REPLACE "@DIR@" "${test_dir}" use "${use}")
    message(WARNING "${option} is not set: ${use}. Never ship it.")
  endif()
  _ostrova_read_anchor(${option} ${file} pem)
  set(${prefix}_TEST_ANCHOR ${test_anchor} PARENT_SCOPE)
  set(${prefix}_TEST_DIR "${test_dir}" PARENT_SCOPE)
  set(${prefix}_ANCHOR_FILE ${file} PARENT_SCOPE)
  set(${prefix}_ANCHOR_PEM "${pem}" PARENT_SCOPE)
endfunction()

ostrova_choose_anchor(OSTROVA_ROOTDB_ANCHOR OSTROVA_ROOTDB rootdb-test-anchor "root database"
  "this build trusts a test key in the build tree (@DIR@) for the signed root database")

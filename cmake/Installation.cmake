# What `cmake --install` lays out under the installation root:
#   bin        Vellumark, tessut, logo.png (the desktop's working folder)
#   bin/image  the verification report's pictures
#   lib        libhalvard.so, libMalvoc.so and the data files the programs read
#   db         root.db.p7m, root.cer (the trust data)
#   include    halvard.h
# and the registry entry naming the root. Every place follows the prefix in
# force when installing (cmake/InstallPlan.cmake); the targets' own rules
# use the folder names below.
#
# Needs RootDbAnchor.cmake and RemoteRootCert.cmake; included before the
# subdirectories, so that its first rule runs before any file is copied.
# Sets OSTROVA_REGISTRY_DEFAULT_FILE, OSTROVA_INSTALL_ROOTDB_FILE and
# OSTROVA_INSTALL_ROOTCER_FILE (the trust data installed, when known),
# OSTROVA_OPENSC_MODULE (where OpenSC's module is looked for) and the cached
# OSTROVA_TOKEN_MODULES_DEFAULT (the token list's default on this machine).

set(OSTROVA_INSTALL_BIN bin)
set(OSTROVA_INSTALL_LIB lib)
# The registry file the platform layer reads by default (OSTROVA_REGISTRY_FILE
# overrides it at run time): the one of the prefix configured.
set(OSTROVA_REGISTRY_DEFAULT_FILE "${CMAKE_INSTALL_FULL_SYSCONFDIR}/ostrova-registry.ini")

set(OSTROVA_INSTALL_ROOTDB "" CACHE FILEPATH
  "The root.db.p7m to install (empty: a development build installs an empty database signed by its test signer)")
set(OSTROVA_INSTALL_ROOTCER "" CACHE FILEPATH
  "The root.cer to install (empty: a development build installs its test service root)")

# The card modules' default: Debian's OpenSC module (package opensc-pkcs11)
# when this machine has it, else none. Worked out at every configure, so a
# tree follows the machine (OpenSC installed later, say) until it is given a
# value of its own; a tree configured before there was a default holds ""
# under the old help text, and takes it too.
set(token_modules_arch "${CMAKE_LIBRARY_ARCHITECTURE}")
if(NOT token_modules_arch)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch OUTPUT_VARIABLE token_modules_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
string(REGEX REPLACE "//+" "/" OSTROVA_OPENSC_MODULE "/usr/lib/${token_modules_arch}/opensc-pkcs11.so")
set(token_modules_default "")
if(EXISTS "${OSTROVA_OPENSC_MODULE}")
  set(token_modules_default "OpenSC=${OSTROVA_OPENSC_MODULE}")
endif()
set(token_modules_old_help "The card modules of lib/tolmtoken.ini, a list of NAME=DRIVER entries (absolute driver paths)")
get_property(token_modules_help CACHE OSTROVA_TOKEN_MODULES PROPERTY HELPSTRING)
if(NOT DEFINED CACHE{OSTROVA_TOKEN_MODULES}
    OR (DEFINED CACHE{OSTROVA_TOKEN_MODULES_DEFAULT}
      AND "$CACHE{OSTROVA_TOKEN_MODULES}" STREQUAL "$CACHE{OSTROVA_TOKEN_MODULES_DEFAULT}")
    OR (NOT DEFINED CACHE{OSTROVA_TOKEN_MODULES_DEFAULT} AND "$CACHE{OSTROVA_TOKEN_MODULES}" STREQUAL ""
      AND token_modules_help STREQUAL token_modules_old_help))
  set(OSTROVA_TOKEN_MODULES "${token_modules_default}" CACHE STRING "" FORCE)
endif()
set_property(CACHE OSTROVA_TOKEN_MODULES PROPERTY TYPE STRING)
set_property(CACHE OSTROVA_TOKEN_MODULES PROPERTY HELPSTRING
  "${token_modules_old_help}; by default OpenSC's module when it is installed")
set(OSTROVA_TOKEN_MODULES_DEFAULT "${token_modules_default}" CACHE INTERNAL "The default OSTROVA_TOKEN_MODULES last had")
pkg_get_variable(nautilus_extension_dir libnautilus-extension-4 extensiondir)
set(OSTROVA_NAUTILUS_EXTENSION_DIR "${nautilus_extension_dir}" CACHE PATH
  "GNOME Files' module folder, where a system prefix installs the context-menu module (empty: not installed)")
set(OSTROVA_UPDATE_URL "" CACHE STRING "The update description's address in lib/ovUpdate.ini (empty: no update check)")

set(install_data ${CMAKE_BINARY_DIR}/install-data)
file(MAKE_DIRECTORY ${install_data})
# Rewritten only when the text changes (values are taken as they stand).
function(_ostrova_write_install_file name text)
  set(path ${install_data}/${name})
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# --- First rule: refuse a system prefix and missing trust data, compute the
# places of this install and check that each can be written, all before
# anything is copied. The folders it creates are listed beside the manifest
# for scripts/uninstall.sh.
set(install_refusals "")
if(NOT OSTROVA_INSTALL_ROOTDB AND NOT OSTROVA_ROOTDB_TEST_ANCHOR)
  string(APPEND install_refusals "message(FATAL_ERROR \"OSTROVA_INSTALL_ROOTDB is not set: a build with a real "
    "OSTROVA_ROOTDB_ANCHOR installs only the root database signed for it\")\n")
endif()
if(NOT OSTROVA_INSTALL_ROOTCER AND NOT OSTROVA_REMOTE_TEST_ROOT)
  string(APPEND install_refusals "message(FATAL_ERROR \"OSTROVA_INSTALL_ROOTCER is not set: a build with a real "
    "OSTROVA_ROOTCER_INTEGRITY installs only the root certificate of that value\")\n")
endif()
install(CODE "include(\"${PROJECT_SOURCE_DIR}/cmake/PrefixCheck.cmake\")
include(\"${PROJECT_SOURCE_DIR}/cmake/InstallPlan.cmake\")
ostrova_check_install_prefix(\"\${CMAKE_INSTALL_PREFIX}\")
${install_refusals}
string(REGEX REPLACE \"/+$\" \"\" ostrova_root \"\${CMAKE_INSTALL_PREFIX}\")
ostrova_plan_sysconfdir(\"\${ostrova_root}\" \"${CMAKE_INSTALL_SYSCONFDIR}\" ostrova_sysconfdir)
ostrova_plan_module_dir(\"\${ostrova_root}\" \"${OSTROVA_NAUTILUS_EXTENSION_DIR}\" ostrova_module_dir)
set(ostrova_folders \"\${ostrova_sysconfdir}\")
foreach(sub ${OSTROVA_INSTALL_BIN} ${OSTROVA_INSTALL_BIN}/image ${OSTROVA_INSTALL_LIB} db include)
  list(APPEND ostrova_folders \"\${ostrova_root}/\${sub}\")
endforeach()
if(ostrova_module_dir)
  list(APPEND ostrova_folders \"\${ostrova_module_dir}\")
endif()
ostrova_plan_check_writable(\"\$ENV{DESTDIR}\" \"\${ostrova_folders}\" ostrova_created)
ostrova_plan_check_writable(\"\" \"${CMAKE_BINARY_DIR}\" ostrova_unused)
ostrova_plan_record_folders(\"${CMAKE_BINARY_DIR}/install_folders.txt\" \"\$ENV{DESTDIR}\" \"\${ostrova_created}\")")

# --- Trust data.
if(OSTROVA_INSTALL_ROOTDB)
  execute_process(COMMAND ${OSTROVA_OPENSSL_EXECUTABLE} cms -verify -binary -inform DER -in ${OSTROVA_INSTALL_ROOTDB}
      -CAfile ${OSTROVA_ROOTDB_ANCHOR_FILE} -out /dev/null
    RESULT_VARIABLE rootdb_rc OUTPUT_QUIET ERROR_VARIABLE rootdb_err)
  if(NOT rootdb_rc EQUAL 0)
    message(FATAL_ERROR "OSTROVA_INSTALL_ROOTDB: ${OSTROVA_INSTALL_ROOTDB} is not signed under the root database "
      "anchor ${OSTROVA_ROOTDB_ANCHOR_FILE}: ${rootdb_err}")
  endif()
  set(OSTROVA_INSTALL_ROOTDB_FILE ${OSTROVA_INSTALL_ROOTDB})
elseif(OSTROVA_ROOTDB_TEST_ANCHOR)
  set(OSTROVA_INSTALL_ROOTDB_FILE ${install_data}/root.db.p7m)
  add_custom_command(OUTPUT ${OSTROVA_INSTALL_ROOTDB_FILE}
    COMMAND ostrova_make_rootdb ${OSTROVA_INSTALL_ROOTDB_FILE} test
    DEPENDS ostrova_make_rootdb COMMENT "Signing the empty root database to install" VERBATIM)
  add_custom_target(ostrova_install_rootdb ALL DEPENDS ${OSTROVA_INSTALL_ROOTDB_FILE})
  message(WARNING "OSTROVA_INSTALL_ROOTDB is not set: the install carries an empty root database signed by "
    "the test signer in ${OSTROVA_ROOTDB_TEST_DIR}. Never ship it.")
endif()
if(OSTROVA_INSTALL_ROOTCER)
  _ostrova_rootcer_value(${OSTROVA_INSTALL_ROOTCER} installed_rootcer_value)
  if(NOT installed_rootcer_value STREQUAL OSTROVA_ROOTCER_INTEGRITY_VALUE)
    message(FATAL_ERROR "OSTROVA_INSTALL_ROOTCER: ${OSTROVA_INSTALL_ROOTCER} does not have the integrity value "
      "${OSTROVA_ROOTCER_INTEGRITY_VALUE}")
  endif()
  set(OSTROVA_INSTALL_ROOTCER_FILE ${OSTROVA_INSTALL_ROOTCER})
elseif(OSTROVA_REMOTE_TEST_ROOT)
  set(OSTROVA_INSTALL_ROOTCER_FILE ${OSTROVA_REMOTE_TEST_DIR}/root.cer)
  message(WARNING "OSTROVA_INSTALL_ROOTCER is not set: the install carries the test service root "
    "${OSTROVA_INSTALL_ROOTCER_FILE}. Never ship it.")
endif()
if(OSTROVA_INSTALL_ROOTDB_FILE)
  install(FILES ${OSTROVA_INSTALL_ROOTDB_FILE} DESTINATION db RENAME root.db.p7m)
endif()
if(OSTROVA_INSTALL_ROOTCER_FILE)
  install(FILES ${OSTROVA_INSTALL_ROOTCER_FILE} DESTINATION db RENAME root.cer)
endif()

# --- The token list: the card modules the library loads at start.
set(token_list "[PKCS11]\r\n")
list(LENGTH OSTROVA_TOKEN_MODULES module_count)
string(APPEND token_list "NumTokens=${module_count}\r\n")
set(module_number 0)
foreach(entry IN LISTS OSTROVA_TOKEN_MODULES)
  math(EXPR module_number "${module_number} + 1")
  if(entry MATCHES "[\r\n]")
    message(FATAL_ERROR "OSTROVA_TOKEN_MODULES: entry ${module_number} holds a line break")
  endif()
  if(NOT entry MATCHES "^([^=]+)=(.*)$")
    message(FATAL_ERROR "OSTROVA_TOKEN_MODULES: entry '${entry}' has no name (NAME=DRIVER)")
  endif()
  set(module_name "${CMAKE_MATCH_1}")
  set(module_driver "${CMAKE_MATCH_2}")
  if(NOT module_driver MATCHES "^/")
    message(FATAL_ERROR "OSTROVA_TOKEN_MODULES: the driver of '${module_name}' is not an absolute path: '${module_driver}'")
  endif()
  string(LENGTH "${module_name}" name_length)
  string(LENGTH "${module_driver}" driver_length)
  if(name_length GREATER 512 OR driver_length GREATER 512)
    message(FATAL_ERROR "OSTROVA_TOKEN_MODULES: the name or driver of entry ${module_number} is over 512 characters")
  endif()
  string(APPEND token_list "Name${module_number}=${module_name}\r\nDriver${module_number}=${module_driver}\r\n")
endforeach()
_ostrova_write_install_file(tolmtoken.ini "${token_list}")
set(token_list_empty "")
if(module_count EQUAL 0)
  if(token_modules_default)
    set(opensc_way "configure with -UOSTROVA_TOKEN_MODULES (OpenSC's module ${OSTROVA_OPENSC_MODULE})")
  else()
    set(opensc_way "install the package opensc-pkcs11 (${OSTROVA_OPENSC_MODULE}) and configure again")
  endif()
  set(token_list_empty "lib/tolmtoken.ini lists no card module (NumTokens=0), so the library finds no card. \
To list one, ${opensc_way}, or configure with -DOSTROVA_TOKEN_MODULES=NAME=/absolute/path/of/module.so, \
then install again; or write the modules into the installed file as docs/install.md shows")
  message(STATUS "${token_list_empty}")
else()
  message(STATUS "Card modules of lib/tolmtoken.ini: ${OSTROVA_TOKEN_MODULES}")
endif()

# --- The library's settings file, every key empty (without it the library does not start).
set(core_settings "[Ostrova]\r\n")
foreach(key TolmCACode TolmCA TolmRaCa TolmTsaPolicy TolmTsaUrl TolmTsaUser TolmTsaPassword TolmProxyName
    TolmProxyPort TolmProxyUser TolmProxyPassword TolmSocks5Name TolmSocks5Port TolmSocks5User TolmSocks5Password)
  string(APPEND core_settings "${key}=\r\n")
endforeach()
_ostrova_write_install_file(OstrovaCore.ini "${core_settings}")

# --- The desktop's update settings.
if(OSTROVA_UPDATE_URL MATCHES "[\r\n]")
  message(FATAL_ERROR "OSTROVA_UPDATE_URL holds a line break")
endif()
_ostrova_write_install_file(ovUpdate.ini
  "[Ostrova]\nUpdateUrl=${OSTROVA_UPDATE_URL}\nVersion=${PROJECT_VERSION}\nUpdateUser=\nUpdatePassword=\n")

set(desktop_resources ${PROJECT_SOURCE_DIR}/desktop/resources)
install(FILES ${install_data}/tolmtoken.ini ${install_data}/OstrovaCore.ini ${install_data}/ovUpdate.ini
  ${desktop_resources}/lib/languages.xml ${desktop_resources}/lib/license.txt DESTINATION lib)
if(token_list_empty)
  install(CODE "message(STATUS \"\${ostrova_root}/${token_list_empty}\")")
endif()
install(FILES ${desktop_resources}/bin/logo.png DESTINATION bin)
install(FILES ${desktop_resources}/builtin/firma_ok.png ${desktop_resources}/builtin/firma_bad.png
  ${desktop_resources}/builtin/certificati_ok.png ${desktop_resources}/builtin/certificati_bad.png
  DESTINATION bin/image)

# --- The registry entry, in the system configuration folder of the prefix
# this install runs with, naming that prefix; listed in the manifest.
install(CODE "set(ostrova_registry \"\${ostrova_sysconfdir}/ostrova-registry.ini\")
message(STATUS \"Installing: \$ENV{DESTDIR}\${ostrova_registry}\")
file(WRITE \"\$ENV{DESTDIR}\${ostrova_registry}\" \"[SOFTWARE\\\\Brenvikor\\\\tolm]\\nTolmRoot=\${ostrova_root}/\\n\")
file(CHMOD \"\$ENV{DESTDIR}\${ostrova_registry}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${ostrova_registry}\")
if(NOT ostrova_registry STREQUAL \"${OSTROVA_REGISTRY_DEFAULT_FILE}\")
  message(STATUS \"The programs of this build read ${OSTROVA_REGISTRY_DEFAULT_FILE}: run them with \"
    \"OSTROVA_REGISTRY_FILE=\${ostrova_registry}, or configure with -DCMAKE_INSTALL_PREFIX=\${ostrova_root}\")
endif()")

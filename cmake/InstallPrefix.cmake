# The installation root is a folder of its own: the programs find their data
# through "<root>/bin", "<root>/lib" and "<root>/db", and the registry entry
# names the root. A system prefix would scatter those folders among the
# system's own, so it is refused when configuring and again by the first
# install rule (`cmake --install --prefix` can name another one).
#
# Included before GNUInstallDirs, which derives the registry file's folder
# from the prefix (/etc/opt/ostrova for the default).

include(${CMAKE_CURRENT_LIST_DIR}/PrefixCheck.cmake)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /opt/ostrova CACHE PATH "The installation root" FORCE)
endif()
ostrova_check_install_prefix("${CMAKE_INSTALL_PREFIX}")

# ostrova_check_install_prefix(PREFIX): stops with an error when PREFIX is a
# system folder ("/", /usr, /usr/local), which cannot be an installation root.
# Used when configuring and by the first install rule.

function(ostrova_check_install_prefix prefix)
  string(REGEX REPLACE "/+" "/" normal "${prefix}")
  string(REGEX REPLACE "(.)/$" "\\1" normal "${normal}")
  if(normal STREQUAL "" OR normal STREQUAL "/" OR normal STREQUAL "/usr" OR normal STREQUAL "/usr/local")
    message(FATAL_ERROR "The installation prefix '${prefix}' is a system folder: install into a folder of "
      "its own (the default /opt/ostrova, or for instance $HOME/ostrova; a build folder configured before keeps "
      "its prefix: configure it with -DCMAKE_INSTALL_PREFIX=/opt/ostrova)")
  endif()
endfunction()

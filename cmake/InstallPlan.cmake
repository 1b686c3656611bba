# The install's places, computed when `cmake --install` runs (not when
# configuring), from the prefix in force then (`--prefix` can change it),
# and the check that every folder the install writes can be written before
# anything is copied. Included by the first install rule
# (cmake/Installation.cmake); the rules after it use the variables it sets:
#   ostrova_root         the prefix without trailing "/"
#   ostrova_sysconfdir   where the registry entry goes (GNUInstallDirs' rule)
#   ostrova_module_dir   where the GNOME Files module goes ("" : not installed)

# ostrova_plan_sysconfdir(PREFIX SETTING OUT): GNUInstallDirs' rule for the
# system configuration folder: SETTING as it is when absolute, else
# /etc/opt/<name> for a prefix /opt/<name> and <prefix>/etc otherwise.
function(ostrova_plan_sysconfdir prefix setting out)
  if(IS_ABSOLUTE "${setting}")
    set(dir "${setting}")
  elseif(prefix MATCHES "^/opt/" AND NOT prefix MATCHES "^/opt/homebrew/")
    set(dir "/${setting}${prefix}")
  else()
    set(dir "${prefix}/${setting}")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# ostrova_plan_module_dir(PREFIX SYSTEM_DIR OUT): GNOME Files reads modules
# from its own folder only, so a system prefix (/opt/..., /usr/...) puts the
# module there; any other prefix keeps it below the prefix, out of the
# system's folders. An empty SYSTEM_DIR means no module is installed.
function(ostrova_plan_module_dir prefix system_dir out)
  if(system_dir STREQUAL "")
    set(dir "")
  elseif(prefix MATCHES "^/(opt|usr)/")
    set(dir "${system_dir}")
  else()
    set(dir "${prefix}/lib/nautilus/extensions-4")
  endif()
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# ostrova_plan_check_writable(DESTDIR FOLDERS CREATED_OUT): stops with an
# error naming the first folder that cannot be written; sets CREATED_OUT to
# the folders below DESTDIR the install will create (without DESTDIR), so
# that an uninstall removes them too.
function(ostrova_plan_check_writable destdir folders created_out)
  set(created "")
  foreach(folder IN LISTS folders)
    set(path "${destdir}${folder}")
    set(missing "")
    while(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
      string(LENGTH "${destdir}" destdir_length)
      string(SUBSTRING "${path}" ${destdir_length} -1 below)
      if(NOT below STREQUAL "")
        list(PREPEND missing "${below}")
      endif()
      get_filename_component(path "${path}" DIRECTORY)
    endwhile()
    if(NOT IS_DIRECTORY "${path}")
      message(FATAL_ERROR "Cannot install into the folder ${destdir}${folder}: ${path} is not a folder. "
        "Nothing was copied.")
    endif()
    execute_process(COMMAND test -w "${path}" -a -x "${path}" RESULT_VARIABLE not_writable)
    if(NOT not_writable EQUAL 0)
      message(FATAL_ERROR "Cannot install into the folder ${destdir}${folder}: ${path} is not writable by this "
        "user. Nothing was copied.")
    endif()
    list(APPEND created ${missing})
  endforeach()
  list(REMOVE_DUPLICATES created)
  set(${created_out} "${created}" PARENT_SCOPE)
endfunction()

# ostrova_plan_record_folders(LIST_FILE DESTDIR CREATED): adds the folders
# this install creates to LIST_FILE, one "<DESTDIR><tab><folder>" a line, so
# that scripts/uninstall.sh removes, for its own DESTDIR only, the folders an
# install made. Earlier lines stay while their folder exists: an install over
# an earlier one creates nothing, and the first one's folders still go.
function(ostrova_plan_record_folders list_file destdir created)
  set(lines "")
  if(EXISTS "${list_file}")
    file(STRINGS "${list_file}" earlier)
    foreach(line IN LISTS earlier)
      string(FIND "${line}" "\t" tab)
      if(tab GREATER_EQUAL 0)
        string(SUBSTRING "${line}" 0 ${tab} line_destdir)
        math(EXPR after "${tab} + 1")
        string(SUBSTRING "${line}" ${after} -1 line_folder)
        if(IS_DIRECTORY "${line_destdir}${line_folder}")
          list(APPEND lines "${line}")
        endif()
      endif()
    endforeach()
  endif()
  foreach(folder IN LISTS created)
    list(APPEND lines "${destdir}\t${folder}")
  endforeach()
  list(REMOVE_DUPLICATES lines)
  list(JOIN lines "\n" text)
  file(WRITE "${list_file}" "${text}\n")
endfunction()

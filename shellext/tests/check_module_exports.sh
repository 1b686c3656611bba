#!/bin/sh
# Fails unless the module's dynamic exports are exactly the three entry
# points GNOME Files looks up. Usage: check_module_exports.sh MODULE
names=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
echo "$names"
[ "$names" = "nautilus_module_initialize nautilus_module_list_types nautilus_module_shutdown " ]

#!/bin/sh
# Fails when the module needs a shared library outside the allow-list: a
# stray one (GTK 3, wx, the engine, OpenSSL) would break or bloat the file
# manager's process. Usage: check_module_needed.sh MODULE ALLOWED...
module=$1
shift
needed=$(readelf -d "$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
if [ -z "$needed" ]; then
    echo "no NEEDED entries read from $module"
    exit 1
fi
status=0
for lib in $needed; do
    found=no
    for allowed in "$@"; do
        [ "$lib" = "$allowed" ] && found=yes
    done
    if [ $found = no ]; then
        echo "not allowed: $lib"
        status=1
    fi
done
echo "$needed"
exit $status

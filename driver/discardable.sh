#!/bin/sh
# Marks the named section of a PE image discardable (GNU ld has no way to ask for it):
#   discardable.sh IMAGE SECTION
set -eu
image=$1
want=$2
u() { od -An -t"u$2" -j"$1" -N"$2" "$image" | tr -d ' '; }
pe=$(u 60 4)
count=$(u $((pe + 6)) 2)
optional=$(u $((pe + 20)) 2)
header=$((pe + 24 + optional))
i=0
while [ "$i" -lt "$count" ]; do
    name=$(dd if="$image" bs=1 skip="$header" count=8 2>/dev/null | tr -d '\000')
    if [ "$name" = "$want" ]; then
        top=$(u $((header + 39)) 1)
        printf "$(printf '\\%03o' $((top | 0x02)))" |
            dd of="$image" bs=1 seek=$((header + 39)) count=1 conv=notrunc 2>/dev/null
        exit 0
    fi
    header=$((header + 40))
    i=$((i + 1))
done
echo "discardable.sh: no section $want in $image" >&2
exit 1

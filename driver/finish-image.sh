#!/bin/sh
# Finishes a driver image after the GNU link, which can do neither itself: marks the named
# section discardable and writes the image checksum that Windows expects of a driver.
#   finish-image.sh IMAGE SECTION
set -eu
image=$1
want=$2
u() { od -An -t"u$2" -j"$1" -N"$2" "$image" | tr -d ' '; }
put4() {  # put4 OFFSET VALUE: a 32-bit little-endian word into the image
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 & 255)) $((($2 >> 8) & 255)) $((($2 >> 16) & 255)) $((($2 >> 24) & 255)))" |
        dd of="$image" bs=1 seek="$1" count=4 conv=notrunc 2>/dev/null
}
pe=$(u 60 4)
count=$(u $((pe + 6)) 2)
optional=$(u $((pe + 20)) 2)
header=$((pe + 24 + optional))
found=0
i=0
while [ "$i" -lt "$count" ]; do
    name=$(dd if="$image" bs=1 skip="$header" count=8 2>/dev/null | tr -d '\000')
    if [ "$name" = "$want" ]; then
        top=$(u $((header + 39)) 1)
        printf "$(printf '\\%03o' $((top | 0x02)))" |
            dd of="$image" bs=1 seek=$((header + 39)) count=1 conv=notrunc 2>/dev/null
        found=1
    fi
    header=$((header + 40))
    i=$((i + 1))
done
if [ "$found" -ne 1 ]; then
    echo "finish-image.sh: no section $want in $image" >&2
    exit 1
fi

# The checksum: 16-bit one's-complement-style sum of the image with the field itself as zero,
# carries folded in, plus the image's length (an odd last byte is a word of its own: od pads it).
field=$((pe + 24 + 64))
put4 "$field" 0
size=$(wc -c <"$image")
sum=$(od -An -v -tu2 -w2 "$image" | awk '{ s += $1; s = (s % 65536) + int(s / 65536) } END { print s }')
sum=$(((sum & 0xFFFF) + (sum >> 16)))
put4 "$field" $((sum + size))

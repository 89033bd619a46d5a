#!/usr/bin/env bash
# Makes the program's artwork from the drawing below: the Quenmark logo (setup/resources/logo.png,
# 1600 x 640 RGBA on a transparent ground, shown in a 300 x 120 box on the button-face panel)
# and the main icon (setup/resources/setup.ico: 16, 24, 32, 48 and 256 pixels). The build does not
# run this; its outputs are committed. Run it again after changing the drawing:
#
#   tools/make-art.sh
#
# Needs ImageMagick 6 and the URW Gothic font (Debian: imagemagick, fonts-urw-base35). The same
# versions give the same bytes: no dates or other ancillary chunks are written.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/setup/resources
# Debian's own binary: a convert earlier on the PATH may be a wrapper that changes pictures.
magick=$(command -v convert-im6.q16 || command -v convert)
font=/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf
[ -f "$font" ] || { echo "make-art: $font is missing (Debian package fonts-urw-base35)" >&2; exit 1; }

navy="#1B3A5C"
teal="#20B2A2"
white="#FFFFFF"

# The mark on a 512-unit grid, the same in the logo and the icon: a ring and a diagonal tail, a
# "Q" that is also a seal. Ring and tail edges fall on the 16-pixel grid of the smallest icon.
mark() {  # mark RING-COLOUR
    cat <<EOF
push graphic-context
  fill none
  stroke '$1'
  stroke-width 80
  circle 240,240 240,392
pop graphic-context
push graphic-context
  stroke '$teal'
  stroke-width 80
  stroke-linecap round
  line 304,304 416,416
pop graphic-context
EOF
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
png_out=( -depth 8 -define png:exclude-chunks=all -define png:bit-depth=8 )

# Logo: drawn at twice the size and reduced by area, so every edge is smoothly antialiased.
{
    echo "viewbox 0 0 3200 1280"
    echo "push graphic-context"
    echo "  affine 2.2,0,0,2.2,6,86"   # mark 408 units tall, centred, 56 pixels from the left
    mark "$navy"
    echo "pop graphic-context"
    echo "push graphic-context"
    echo "  font '$font'"
    echo "  font-size 380"
    echo "  fill '$navy'"
    echo "  text 1130,780 'Quenmark'"
    echo "pop graphic-context"
} >"$work/logo.mvg"
"$magick" -background none "mvg:$work/logo.mvg" -filter box -resize 1600x640 \
    "${png_out[@]}" -define png:color-type=6 "$out/logo.png"

# Icon: a navy tile with the mark in white, each size drawn at four times and reduced by area.
icons=()
for size in 16 24 32 48 256; do
    big=$((size * 4))
    scale=$(awk "BEGIN { printf \"%.6f\", $big / 512 }")
    {
        echo "viewbox 0 0 $big $big"
        echo "affine $scale,0,0,$scale,-0.5,-0.5"
        echo "push graphic-context"
        echo "  fill '$navy'"
        echo "  roundrectangle 0,0 512,512 96,96"
        echo "pop graphic-context"
        mark "$white"
    } >"$work/icon-$size.mvg"
    "$magick" -background none "mvg:$work/icon-$size.mvg" -filter box -resize "${size}x$size" \
        "${png_out[@]}" -define png:color-type=6 "$work/icon-$size.png"
    icons+=("$work/icon-$size.png")
done
"$magick" "${icons[@]}" -define png:exclude-chunks=all "$out/setup.ico"

echo "make-art: wrote $out/logo.png and $out/setup.ico"

#!/usr/bin/env bash
# Makes the decoder's differential pictures with ImageMagick: every 8-bit colour type, with and
# without tRNS, in sizes with odd widths, one row, one column and 1 x 1. Writes the PNGs and
# pictures.txt ("file colour-type has-tRNS" a line) into OUTDIR.
#
#   make-pictures.sh OUTDIR CONVERT
set -eu
out=$1
magick=$2
rm -rf "$out"
mkdir -p "$out"
list=$out/pictures.txt.part
: >"$list"

png() { local file=$1; shift; "$magick" "$@" -define png:bit-depth=8 "$out/$file"; }

n=0
for size in 1x1 5x3 33x17 64x1 1x37 127x45; do
    n=$((n + 1))
    w=${size%x*}; h=${size#*x}
    colour=( -size "$size" -seed "$n" plasma:fractal -depth 8 )
    # Alpha with fully transparent and fully opaque parts beside the soft ones.
    alpha=( \( -size "$size" -seed "$((n + 100))" plasma:fractal -colorspace gray -level 25%,75% \)
            -alpha off -compose copyopacity -composite )
    corner="rectangle 0,0 $((w / 3)),$((h / 3))"
    png grey-$size.png "${colour[@]}" -colorspace gray -define png:color-type=0
    png grey-trns-$size.png "${colour[@]}" -colorspace gray -posterize 8 -fill black -draw "$corner" -transparent black \
        -define png:color-type=0
    png rgb-$size.png "${colour[@]}" -define png:color-type=2
    png rgb-trns-$size.png "${colour[@]}" -posterize 4 -fill red -draw "$corner" -transparent red \
        -define png:color-type=2
    png palette-$size.png "${colour[@]}" -colors 60 -define png:color-type=3
    png palette-trns-$size.png "${colour[@]}" -posterize 3 \( -size "$size" -seed "$((n + 200))" plasma:fractal \
        -colorspace gray -level 25%,75% -posterize 4 \) -alpha off -compose copyopacity -composite \
        -fill 'rgba(0,128,255,0.4)' -draw 'color 0,0 point' -type PaletteAlpha
    png grey-alpha-$size.png "${colour[@]}" -colorspace gray "${alpha[@]}" -define png:color-type=4
    png rgba-$size.png "${colour[@]}" "${alpha[@]}" -define png:color-type=6
    for kind in grey:0:0 grey-trns:0:1 rgb:2:0 rgb-trns:2:1 palette:3:0 palette-trns:3:1 grey-alpha:4:0 rgba:6:0; do
        IFS=: read -r name type trns <<<"$kind"
        echo "$name-$size.png $type $trns" >>"$list"
    done
done
mv "$list" "$out/pictures.txt"

#!/usr/bin/env bash
# Draws the program's images once; the PNG files are committed, so neither the build nor the
# program needs ImageMagick. Run again only to change a drawing.
#   icon-128-32.png, icon-128-16.png: two overlapping squares, a yellow one in front of a green one
#   bitmap-132.png: a red circular stop sign bearing the word Stop in white, on a grey ground
# All three are 16-colour palette images.
set -euo pipefail
cd "$(dirname "$0")"

convert -size 32x32 xc:none \
  -fill '#008000' -stroke black -draw 'rectangle 2,2 19,19' \
  -fill '#FFFF00' -stroke black -draw 'rectangle 11,11 29,29' \
  -colors 16 PNG8:icon-128-32.png

convert -size 16x16 xc:none \
  -fill '#008000' -stroke black -draw 'rectangle 1,1 9,9' \
  -fill '#FFFF00' -stroke black -draw 'rectangle 5,5 14,14' \
  -colors 16 PNG8:icon-128-16.png

convert -size 48x48 xc:'#C0C0C0' \
  -fill '#FF0000' -stroke '#800000' -strokewidth 2 -draw 'circle 23.5,23.5 23.5,2' \
  -stroke none -fill white -font DejaVu-Sans-Bold -pointsize 12 -gravity center -annotate +0+0 'Stop' \
  -colors 16 PNG8:bitmap-132.png

#!/usr/bin/env bash
# Draws the desktop program's pictures with ImageMagick (package imagemagick;
# the splash's lettering takes DejaVu Sans, fonts-dejavu-core): the built-in
# images (builtin/NAME.png, 32 x 32 with alpha, compiled into the program;
# the install lays four of them out as the report's pictures in bin/image/)
# and the splash picture (bin/logo.png). The PNG files
# are committed; run this again only to change a drawing. Metadata is
# stripped, so the same drawing gives the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$here/builtin" "$here/bin"

# ---- parts, in MVG on a 32 x 32 grid ----

paper() {
  echo "stroke '#5b6b7b' stroke-width 1 fill '#ffffff'
        polygon 7.5,2.5 20.5,2.5 25.5,7.5 25.5,29.5 7.5,29.5
        fill '#dfe6ee' polygon 20.5,2.5 20.5,7.5 25.5,7.5
        stroke '#9aa8b6' line 10.5,10.5 22.5,10.5 line 10.5,13.5 22.5,13.5 line 10.5,16.5 18.5,16.5"
}

signature() {  # colour, height
  echo "stroke '$1' stroke-width 1.4 fill none stroke-linecap round
        path 'M 9,$2 C 11,$(($2 - 5)) 13,$(($2 + 3)) 15,$(($2 - 2)) S 18,$(($2 + 1)) 22,$(($2 - 2))'"
}

pen() {  # from the top right corner down to a nib at the bottom left
  echo "stroke '#1c2f5c' stroke-width 1 fill '#3a67c9' stroke-linejoin round
        polygon 27,3 30,6 14,22 11,19
        fill '#d84a3a' polygon 27,3 30,6 28.3,7.7 25.3,4.7
        fill '#e8c04a' polygon 11,19 14,22 7.5,25.5
        fill '#1c2f5c' polygon 9,23.5 10,24.5 7.5,25.5"
}

small() {  # x y scale part...: a part moved and scaled
  local x=$1 y=$2 s=$3
  shift 3
  echo "push graphic-context translate $x,$y scale $s,$s"
  "$@"
  echo "pop graphic-context"
}

badge_ok() {
  echo "stroke '#ffffff' stroke-width 1 fill '#2f9e44' circle 24,24 24,17.5
        stroke-width 2.2 fill none stroke-linecap round stroke-linejoin round polyline 20.5,24 23,26.5 27.5,21.5"
}

badge_bad() {
  echo "stroke '#ffffff' stroke-width 1 fill '#d6332b' circle 24,24 24,17.5
        stroke-width 2.2 stroke-linecap round line 21.3,21.3 26.7,26.7 line 26.7,21.3 21.3,26.7"
}

badge_plus() {
  echo "stroke '#ffffff' stroke-width 1 fill '#2f9e44' circle 24,24 24,17.5
        stroke-width 2.2 stroke-linecap round line 24,20.5 24,27.5 line 20.5,24 27.5,24"
}

envelope_closed() {
  echo "stroke '#8a6a2e' stroke-width 1 fill '#f5e2b0' rectangle 2.5,8.5 29.5,25.5
        stroke '#b89a5c' fill none line 2.5,25.5 12.5,16.5 line 29.5,25.5 19.5,16.5
        stroke '#8a6a2e' polyline 2.5,8.5 16,18.5 29.5,8.5"
}

envelope_open() {
  echo "stroke '#8a6a2e' stroke-width 1 fill '#e9cf8c' polygon 2.5,13.5 16,3.5 29.5,13.5
        stroke '#7b8794' fill '#ffffff' rectangle 6.5,7.5 25.5,22.5
        stroke '#9aa8b6' line 9.5,11.5 22.5,11.5 line 9.5,14.5 19.5,14.5
        stroke '#8a6a2e' fill '#f5e2b0' polygon 2.5,13.5 16,23.5 29.5,13.5 29.5,28.5 2.5,28.5"
}

seal() {
  echo "stroke '#7a1010' stroke-width 1 fill '#c62828' stroke-linejoin round
        polygon 10,18 7,30 11,27.5 14,30 16,21 polygon 22,18 25,30 21,27.5 18,30 16,21
        fill '#d32f2f' circle 16,13 16,2.5
        stroke '#f3c44b' fill none circle 16,13 16,4.8
        stroke-width 2.2 stroke-linecap round polyline 11.5,9 16,18 20.5,9"
}

certificate() {
  echo "stroke '#5b6b7b' stroke-width 1 fill '#fffdf4' rectangle 1.5,5.5 30.5,24.5
        stroke '#c9a227' fill none rectangle 3.5,7.5 28.5,22.5
        stroke '#8f9aa6' line 6.5,11.5 25.5,11.5 line 6.5,14.5 18.5,14.5 line 6.5,17.5 15.5,17.5
        stroke '#1e4f9c' fill '#2f6fd6' stroke-linejoin round
        polygon 20.5,21 19,29.5 21.5,28 23.5,30 24,22 polygon 25.5,21 27,29.5 24.5,28 23,30 22,22
        stroke '#8a6d10' fill '#f0c23b' circle 23,19 23,14.5"
}

certificate_behind() {
  echo "stroke '#8c98a4' stroke-width 1 fill '#eef1f4' rectangle 5.5,1.5 30.5,18.5"
}

magnifier() {
  echo "stroke '#37474f' stroke-width 3.2 stroke-linecap round line 25.5,25.5 29.5,29.5
        stroke-width 2 fill '#d8ecffc0' circle 21,21 21,15.5"
}

chip() {
  echo "stroke '#8a6d10' stroke-width 1 fill '#f2c94c' roundrectangle 4.5,6.5 27.5,25.5 3,3
        fill none line 4.5,12.5 11.5,12.5 line 4.5,19.5 11.5,19.5 line 20.5,12.5 27.5,12.5 line 20.5,19.5 27.5,19.5
        line 16,6.5 16,10.5 line 16,21.5 16,25.5
        fill '#f7dc85' roundrectangle 11.5,10.5 20.5,21.5 1.5,1.5"
}

clock() {
  echo "stroke '#37474f' stroke-width 1.5 fill '#ffffff' circle 16,16 16,3
        line 16,5 16,7.5 line 27,16 24.5,16 line 16,27 16,24.5 line 5,16 7.5,16
        stroke '#263238' stroke-width 2 stroke-linecap round line 16,16 16,8.5 line 16,16 21.5,19
        stroke none fill '#d32f2f' circle 16,16 16,17.4"
}

stamp() {  # a time mark: a postage stamp with a clock
  echo "stroke '#6a1b9a' stroke-width 1.5 stroke-dasharray 2,1.5 fill '#f3e5f5' rectangle 3.5,3.5 28.5,28.5
        stroke-dasharray none stroke-width 1 fill '#ffffff' rectangle 6.5,6.5 25.5,25.5"
  small 6.4 6.4 0.6 clock
}

folder_open() {
  echo "stroke '#b28704' stroke-width 1 fill '#f9a825' stroke-linejoin round
        polygon 2.5,6.5 11.5,6.5 14,9 27.5,9 27.5,26.5 2.5,26.5
        stroke '#9e9e9e' fill '#ffffff' rectangle 6.5,11.5 24.5,22
        stroke '#b28704' fill '#ffca28' polygon 2.5,26.5 7,15.5 31,15.5 27.5,26.5"
}

door_exit() {
  echo "stroke '#5d4037' stroke-width 1 fill '#3e2723' rectangle 3.5,3.5 17.5,29.5
        fill '#a1887f' polygon 3.5,3.5 11.5,6.5 11.5,31 3.5,29.5
        stroke none fill '#ffd54f' circle 9.8,18 9.8,19.1
        stroke '#b71c1c' stroke-width 1 fill '#e53935' stroke-linejoin round
        polygon 14,13.5 21.5,13.5 21.5,8.5 30,16 21.5,23.5 21.5,18.5 14,18.5"
}

export_tray() {
  echo "stroke '#1b5e20' stroke-width 1 fill '#43a047' stroke-linejoin round
        polygon 16,2 24.5,10.5 19.5,10.5 19.5,22 12.5,22 12.5,10.5 7.5,10.5
        stroke '#455a64' fill '#90a4ae' polygon 3.5,16.5 9.5,16.5 9.5,21.5 22.5,21.5 22.5,16.5 28.5,16.5 28.5,29.5 3.5,29.5"
}

signers() {
  echo "stroke '#455a64' stroke-width 1 fill '#90a4ae' circle 21,9 21,4.5 path 'M 12.5,24 C 12.5,14.5 29.5,14.5 29.5,24 Z'
        stroke '#0d47a1' fill '#1e88e5' circle 12,13 12,7.5 path 'M 2.5,29.5 C 2.5,18 21.5,18 21.5,29.5 Z'"
}

info_disc() {
  echo "stroke '#0d47a1' stroke-width 1 fill '#1e88e5' circle 16,16 16,2
        stroke none fill '#ffffff' circle 16,9.5 16,7.3 roundrectangle 13.8,13 18.2,25 1,1"
}

padlock() {
  echo "stroke '#78909c' stroke-width 3 fill none path 'M 10.5,15 L 10.5,10 A 5.5,5.5 0 0 1 21.5,10 L 21.5,15'
        stroke '#8a6d10' stroke-width 1 fill '#f2c94c' roundrectangle 6.5,14.5 25.5,29.5 2,2
        stroke none fill '#5d4037' circle 16,20.5 16,22.6 polygon 14.8,21.5 17.2,21.5 18,26.5 14,26.5"
}

eye() {
  echo "stroke '#37474f' stroke-width 1.2 fill '#ffffff' path 'M 2,16 C 8,6 24,6 30,16 C 24,26 8,26 2,16 Z'
        stroke '#0d47a1' stroke-width 1 fill '#1e88e5' circle 16,16 16,10.5
        stroke none fill '#102027' circle 16,16 16,13 fill '#ffffff' circle 18,14 18,13"
}

wand() {
  echo "stroke '#212121' stroke-width 3.2 stroke-linecap round line 4,28 16,16
        stroke '#eeeeee' stroke-width 3 line 16,16 18,14
        stroke '#fdd835' stroke-width 1.2 line 6,5 6,10 line 3.5,7.5 8.5,7.5 line 27,21 27,26 line 24.5,23.5 29.5,23.5
        stroke '#f57f17' stroke-width 1 fill '#fdd835' stroke-linejoin round
        polygon 21.0,2.0 23.0,7.2 28.6,7.5 24.2,11.1 25.7,16.5 21.0,13.4 16.3,16.5 17.8,11.1 13.4,7.5 19.0,7.2"
}

seal_dot() {  # on the flap of a small envelope over a folder
  echo "stroke '#7a1010' stroke-width 1 fill '#d32f2f' circle 20.2,24 20.2,21.8"
}

# ---- the images ----

icon() {  # name part...
  local name=$1 mvg=""
  shift
  local part
  for part in "$@"; do mvg+=$'\n'$(eval "$part"); done
  convert -size 32x32 xc:none -draw "$mvg" -strip -define png:exclude-chunks=date,time "PNG32:$here/builtin/$name.png"
}

icon add_pen pen badge_plus
icon vellumark seal
icon busta_aperta envelope_open
icon busta_chiusa envelope_closed
icon certificati certificate_behind certificate
icon certificati_ok certificate badge_ok
icon certificati_bad certificate badge_bad
icon certificati_cerca certificate magnifier
icon chip chip
icon clock clock
icon clock_pen "small 0 0 0.72 clock" "small 9 8 0.75 pen"
icon controfirma paper "signature '#1d4fa3' 24" "signature '#c62828' 19" "small 9 8 0.75 pen"
icon esci door_exit
icon esporta export_tray
icon firma paper "signature '#1d4fa3' 24" "small 9 4 0.75 pen"
icon firma_ok paper "signature '#1d4fa3' 24" "small 9 4 0.75 pen" badge_ok
icon firma_bad paper "signature '#1d4fa3' 24" "small 9 4 0.75 pen" badge_bad
icon firmatari signers
icon info info_disc
icon lucchetto padlock
icon marca_ok stamp badge_ok
icon marca_bad stamp badge_bad
icon marche "small 8 0 0.75 stamp" "small 0 8 0.75 stamp"
icon open folder_open
icon pen pen
icon selezionabusta folder_open "small 9 11 0.7 envelope_closed" seal_dot
icon visualize eye
icon wizard wand

# The splash picture: the seal and the program's name on a blue ground.
convert -size 400x250 gradient:'#123a66'-'#2b7bb4' \
  -draw "$(small 14 48 4.6 seal)" \
  -font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf -pointsize 38 -fill white -annotate +168+122 'Vellumark' \
  -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -pointsize 14 -fill '#d7e7f5' -annotate +170+152 'Firma digitale dei documenti' \
  -stroke '#f3c44b' -strokewidth 2 -draw 'line 170,134 378,134' \
  -strip -define png:exclude-chunks=date,time "PNG24:$here/bin/logo.png"

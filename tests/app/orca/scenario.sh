# What a screen-reader user meets first, under a real Orca: the menus from
# F10, a key pressed while the program speaks, a message box, a track change. Sourced by the
# Orca harness; check_timeline.py reads what was said.
printf '[Speech]\nTrackChange=1\n' >> "$INI"
step "start with three files"
start_app "$MEDIA"/01-Morning_Light.mp3 "$MEDIA"/02-River_Song.mp3 "$MEDIA"/03-Night_Train.mp3
wait_said "Tallowbrine" 20
pause 1
step "F10 walks the menus"
key F10
wait_said "File menu" 5
key Down
wait_said "Open" 5
key Escape Escape
wait_said "panel" 5
step "a key while the program speaks"
key 0
pause 0.15
key alt+f
wait_said "File menu" 5
key Escape
wait_said "panel" 5
step "a message box"
key alt+h
wait_said "Help menu" 5
key l
wait_said "Loaded" 5
key Return
wait_said "OK push button" 5
key Return
wait_said "panel" 5
pause 1
step "next track"
key b
wait_said "River Song" 5
pause 1
step "end"

# What a screen-reader user meets first, under a real Orca: the menus from
# F10, a key pressed while the program speaks, a message box. Sourced by the
# Orca harness; check_timeline.py reads what was said.
step "start with a file"
start_app "$MEDIA"/01-Morning_Light.mp3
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
pause 1
key Return
wait_said "panel" 5
pause 1
step "end"

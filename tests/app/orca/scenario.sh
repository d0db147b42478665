# What a screen-reader user meets, under a real Orca: the menus from F10, a
# key pressed while the program speaks, two answering keys close together, a
# message box, a track change, the fields of Options and Add Scheduled Event,
# the notebook pages of Options, Internet Radio and Podcasts by Ctrl+Tab and
# Ctrl+PageDown, the places with a name and the empty list, and the manual
# with no HTML program or a terminal one.
# Sourced by the Orca harness; check_timeline.py reads what was said. Every
# step waits for what it needs (words said or heard), never for a set time,
# so it holds on a machine whose every core is busy.
printf '[Speech]\nTrackChange=1\n' >> "$INI"
# No key repeats: on a loaded machine the server can run its repeat timer
# before a typed key's release arrives.
xset r off

# Only what comes after the mark counts: the same words said at an earlier
# step must not end a wait.
mark() {
  MARK_ORCA=$(wc -l <"$OUT/orca-debug.log")
  MARK_HEARD=$(wc -l <"$SPD/heard.log")
}
said_since_mark() {
  tail -n +$((MARK_ORCA + 1)) "$OUT/orca-debug.log" | grep -q "SPEECH OUTPUT: '.*$1" && return 0
  tail -n +$((MARK_HEARD + 1)) "$SPD/heard.log" | grep -q "HEARD-START .*$1"
}
# wait_new TEXT: Orca says TEXT, or the speech service starts voicing it,
# after the last mark. The bound only ends a run that has already failed.
wait_new() {
  local i
  for i in $(seq 1200); do
    said_since_mark "$1" && return 0
    sleep 0.05
  done
  ev "HARNESS waited for '$1' in vain"
  return 1
}
# wait_heard TEXT: the speech service starts voicing TEXT after the last mark.
wait_heard() {
  local i
  for i in $(seq 1200); do
    tail -n +$((MARK_HEARD + 1)) "$SPD/heard.log" | grep -q "HEARD-START .*$1" && return 0
    sleep 0.05
  done
  ev "HARNESS waited to hear '$1' in vain"
  return 1
}
# press KEY TEXT: the key, then what it must bring (noted in the timeline
# for the check).
press() {
  mark
  ev "EXPECT $2"
  key "$1"
  wait_new "$2"
}

step "start with three files"
mark
start_app "$MEDIA"/01-Morning_Light.mp3 "$MEDIA"/02-River_Song.mp3 "$MEDIA"/03-Night_Train.mp3
wait_new "Tallowbrine panel"

step "F10 walks the menus"
press F10 "File menu"
press Down "Open"
mark
key Escape Escape
wait_new "panel"

step "a key while the program speaks"
# The answer waits behind Orca's echo of the key; the next key comes as soon
# as it is heard, and it must not be lost for it.
mark
key 0
wait_heard "Filename:"
press alt+f "File menu"
wait_heard "File menu"
press Escape "panel"

step "two answering keys close together"
# The second key 0.4 s after the first, as a quick typist presses them (the
# rhythm under test, not a wait): the first answer still waits behind Orca's
# echo or has only just begun, and is heard, then the second.
mark
ev "KEY 1, then 2 0.4 s later"
xdotool key 1 sleep 0.4 key 2
wait_heard "Artist: Test Artist"

step "a message box"
press alt+h "Help menu"
# The item's letter is its own in the menu: it opens the box at once.
press l "Loaded Plugins"
wait_new "OK push button"
press Return "panel"

step "next track"
press b "River Song"

step "Options pages by Ctrl+Tab"
press ctrl+comma "Output device"
# Each page, then its first control: the focus went into the page.
for page in Recording:"Output folder" Downloads:"Downloads folder" Speech:"Announce track changes" \
  Movement:"1 second" "Global Hotkeys":"Enable global hotkeys" Effects:"Volume (0-400%)" Advanced:"Buffer size"; do
  press ctrl+Tab "${page%%:*} page"
  wait_new "${page#*:}"
done

step "Options Advanced fields"
for round in 1 2; do
  press Tab "Update period"
  press Tab "Tempo/pitch algorithm"
  press Tab "Bass (20-500)"
  press Tab "Mid (200-5k)"
  press Tab "Treble (2k-20k)"
  press Tab "Legacy volume"
  press Tab "Disable batch delay"
  press Tab "Reset station"
  press Tab "OK push button"
  press Tab "Cancel push button"
  press Tab "Advanced page"
  press Tab "Buffer size"
done
press ctrl+shift+Tab "Effects page"
wait_new "Volume (0-400%)"

step "Options fields of the other pages"
press ctrl+Tab "Advanced page"
press ctrl+Next "YouTube page"
press ctrl+Tab "SoundTouch page"
wait_new "Anti-alias filter"
for control in "AA filter length" "Quick algorithm" "Prevent click" "Interpolation" "Sequence (ms)" "Seek window" "Overlap"; do
  press Tab "$control"
done
press shift+Tab "Seek window"
press Tab "Overlap"
press ctrl+Tab "Speedy page"
press ctrl+Next "Signalsmith page"
wait_new "Quality preset"
press Tab "Tonality limit"
press shift+Tab "Quality preset"
press Tab "Tonality limit"
press ctrl+Tab "MIDI page"
wait_new "SoundFont"
press Tab "Browse"
press Tab "Max voices"
press shift+Tab "Browse"
press Tab "Max voices"
press ctrl+Tab "Playback page"
wait_new "Output device"
# Its mnemonic reaches the field; Tab leaves it and Shift+Tab comes back.
press alt+w "Rewind on pause"
press Tab "Volume step"
press shift+Tab "Rewind on pause"
press ctrl+Prior "MIDI page"
press ctrl+Tab "Playback page"
press ctrl+Tab "Recording page"
wait_new "Output folder"
press Tab "Browse"
press Tab "Filename template"
press shift+Tab "Browse"
press shift+Tab "Output folder"
press Escape "panel"

step "Internet Radio and Podcasts pages"
press ctrl+r "Internet Radio dialog"
wait_new "Favorites"
press ctrl+Tab "Search page"
wait_new "Source"
press ctrl+Prior "Favorites page"
press ctrl+Next "Search page"
press ctrl+shift+Tab "Favorites page"
press Escape "panel"
press ctrl+shift+p "Podcasts dialog"
wait_new "Subscriptions"
press ctrl+Next "Search page"
wait_new "Search iTunes"
press ctrl+shift+Tab "Subscriptions page"
press ctrl+Tab "Search page"
press ctrl+Prior "Subscriptions page"
press Escape "panel"

step "hints and the fields they explain"
# A list's key hint is the list's description; a field's hint is the field's,
# never read as the name of the button after it.
press ctrl+r "Internet Radio dialog"
wait_new "Enter = play, Delete = remove"
press Tab "Add... push button"
press alt+a "Station name"
press Tab "Stream URL"
wait_new "stream.example.com"
press Tab "OK push button"
press Escape "Internet Radio dialog"
press Escape "panel"
press ctrl+shift+p "Podcasts dialog"
wait_new "Delete = unsubscribe"
press Tab "Episodes"
press Tab "Episode description"
press Tab "Download push button"
press ctrl+Tab "Search page"
press alt+a "Feed URL"
wait_new "RSS feed URL"
press Tab "Username"
press Tab "Password"
wait_new "Leave blank"
press Tab "OK push button"
press Escape "Podcasts dialog"
press Escape "panel"

step "Add Scheduled Event fields"
press ctrl+s "Scheduler"
press alt+a "Name:"
for round in 1 2; do
  press Tab "Action:"
  press Tab "Source:"
  press Tab "File:"
  press Tab "push button"
  press Tab "Date:"
  press Tab "Time:"
  press Tab "Repeat:"
  press Tab "Duration:"
  press Tab "Stop:"
  press Tab "Enabled"
  press Tab "OK push button"
  press Tab "Cancel push button"
  press Tab "Name:"
done
press Escape "Scheduler"
press Escape "panel"

step "named places"
# The presets popup by its name; a move in an empty list is answered; the
# file chooser's name is heard although its file list takes the focus first.
press p "Effect presets menu"
press Escape "panel"
press ctrl+shift+h "Song History dialog"
mark
key Down
wait_heard "List is empty"
press Escape "panel"
mark
key ctrl+o
wait_new "Files"
press Escape "panel"

step "F1 with no HTML program"
# The sandbox registers no handler for HTML: the manual shows as text in our own viewer.
press F1 "Opening the manual"
wait_new "Manual dialog"
wait_new "Tallowbrine manual"
press Escape "panel"

step "F1 with a terminal HTML program"
# A browser that needs a terminal is no window the screen reader can read:
# the manual shows in our own viewer again.
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Text Web\nExec=lynx %%u\nTerminal=true\nMimeType=text/html;\n' \
  >"$XDG_DATA_HOME/applications/textweb.desktop"
printf '[Default Applications]\ntext/html=textweb.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
ev "HARNESS the desktop opens HTML with '$(xdg-mime query default text/html 2>&1)'"
press F1 "Opening the manual"
wait_new "Manual dialog"
press Escape "panel"

step "end"

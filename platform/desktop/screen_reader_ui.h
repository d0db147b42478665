// What the toolkit tells the screen reader, put in the order a listener
// needs. Installed once, after the toolkit has started; each is harmless
// without an accessibility bus.
#pragma once

#include <initializer_list>

// A text field entered from the keyboard has all its text selected, as on
// any desktop, but only once the focus has been reported: GTK selects as it
// takes the focus and reports the focus from an idle, so Orca took the
// selection for the focus change and read "1000 selected" with no label.
void InstallFieldSelectionAfterFocus();

// A line of explanation in a dialog (a label that names no control) is tied
// to the field it explains, as its description: Orca reads a loose label as
// the dialog's own description when the dialog opens ("Add Scheduled Event
// dialog minutes (0 = no limit)"). A note in parentheses or starting in
// lower case explains the control before it, any other the control after it.
void InstallNoteDescriptions();

class wxStaticText;
class wxWindow;

// A note that explains other fields than the rule above would find: a list's
// key hint ("Enter = play, Delete = remove") is the list's description, read
// when the list takes the focus, not the button after it. Call it once the
// note and the fields exist; the dialog's showing leaves the note alone.
void DescribeByNote(wxStaticText* note, std::initializer_list<wxWindow*> fields);

#include "platform/desktop/screen_reader_ui.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/stattext.h>

#include <cwctype>
#include <iterator>

#include "platform/desktop/ui_helpers_ui.h"

namespace {

gboolean SelectIfStillFocused(gpointer data) {
  GtkWidget* widget = GTK_WIDGET(data);
  if (gtk_widget_has_focus(widget) && gtk_widget_get_mapped(widget)) gtk_editable_select_region(GTK_EDITABLE(widget), 0, -1);
  return G_SOURCE_REMOVE;
}

// GTK's own rule, kept: editable fields only, not when a click placed the caret.
bool SelectsOnFocus(GtkWidget* widget) {
  if (!GTK_IS_ENTRY(widget) || !gtk_editable_get_editable(GTK_EDITABLE(widget))) return false;
  GdkEvent* event = gtk_get_current_event();
  const bool click = event && (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS ||
                               event->type == GDK_3BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE);
  if (event) gdk_event_free(event);
  return !click;
}

gboolean OnGrabFocus(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WIDGET(object) || !SelectsOnFocus(GTK_WIDGET(object))) return TRUE;
  // The focus report is an idle of default priority: a low one runs after it.
  g_idle_add_full(G_PRIORITY_LOW, &SelectIfStillFocused, g_object_ref(object), g_object_unref);
  return TRUE;
}

bool IsField(wxWindow* w) {
  return !dynamic_cast<wxStaticText*>(w) && !w->IsTopLevel() && w->IsShown() && w->AcceptsFocusFromKeyboard();
}

// A control that carries its own text: a label before it names nothing.
bool HasOwnText(wxWindow* w) {
  return dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxButton*>(w) || dynamic_cast<wxRadioButton*>(w) ||
         dynamic_cast<wxStaticText*>(w);
}

// A wxStaticText that is no control's label: GTK ties a label to the control
// after it (some only once they are realized, so that is asked of wx's
// order, not of GTK), unless that control has a text of its own.
bool IsLooseNote(wxWindow* w, wxWindow* next) {
  auto* text = dynamic_cast<wxStaticText*>(w);
  if (!text || text->GetLabel().empty() || (next && !HasOwnText(next))) return false;
  auto* widget = static_cast<GtkWidget*>(text->GetHandle());
  if (!widget || !GTK_IS_LABEL(widget) || gtk_label_get_mnemonic_widget(GTK_LABEL(widget))) return false;
  AtkObject* atk = gtk_widget_get_accessible(widget);
  if (!atk) return false;
  AtkRelationSet* relations = atk_object_ref_relation_set(atk);
  const bool none = !relations || atk_relation_set_get_n_relations(relations) == 0;
  if (relations) g_object_unref(relations);
  return none;
}

// The toolkit makes a label the mnemonic label of the control after it
// once the dialog shows, and the screen reader then reads a note as the name
// of that control ("(e.g., http://...) OK push button"). A note names
// nothing: that tie is undone whenever it is made.
void OnNoteMnemonicWidget(GObject* label, GParamSpec*, gpointer) {
  if (gtk_label_get_mnemonic_widget(GTK_LABEL(label))) gtk_label_set_mnemonic_widget(GTK_LABEL(label), nullptr);
}

constexpr const char* kNoteKept = "tallowbrine-note";

void KeepNoteUnbound(wxWindow* note) {
  auto* widget = static_cast<GtkWidget*>(note->GetHandle());
  if (!widget || !GTK_IS_LABEL(widget) || g_object_get_data(G_OBJECT(widget), kNoteKept)) return;
  g_object_set_data(G_OBJECT(widget), kNoteKept, widget);
  g_signal_connect(widget, "notify::mnemonic-widget", G_CALLBACK(&OnNoteMnemonicWidget), nullptr);
  OnNoteMnemonicWidget(G_OBJECT(widget), nullptr, nullptr);
}

void Describe(wxWindow* note, wxWindow* field) {
  AtkObject* noteAtk = AccessibleOf(note);
  AtkObject* target = field ? AccessibleOf(field) : nullptr;
  if (!noteAtk || !target) return;
  atk_object_add_relationship(noteAtk, ATK_RELATION_DESCRIPTION_FOR, target);
  atk_object_add_relationship(target, ATK_RELATION_DESCRIBED_BY, noteAtk);
  KeepNoteUnbound(note);
}

void DescribeFieldsByNotes(wxWindow* parent) {
  const wxWindowList& children = parent->GetChildren();
  for (auto it = children.begin(); it != children.end(); ++it) {
    wxWindow* child = *it;
    if (child->IsTopLevel()) continue;
    wxWindow* next = nullptr;
    for (auto n = std::next(it); n != children.end() && !next; ++n) {
      if (!(*n)->IsTopLevel()) next = *n;
    }
    if (!IsLooseNote(child, next)) {
      DescribeFieldsByNotes(child);
      continue;
    }
    const wxString text = child->GetLabel();
    const bool before = text[0] == '(' || std::iswlower(static_cast<wint_t>(text[0].GetValue()));
    wxWindow* field = nullptr;
    if (before) {
      for (auto back = it; back != children.begin() && !field;) {
        --back;
        if (IsField(*back)) field = *back;
      }
    } else {
      for (auto next = std::next(it); next != children.end() && !field; ++next) {
        if (IsField(*next)) field = *next;
      }
    }
    Describe(child, field);
  }
}

class NoteDescriptions : public wxEventFilter {
 public:
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_SHOW) return Event_Skip;
    auto* dialog = dynamic_cast<wxDialog*>(event.GetEventObject());
    if (dialog && static_cast<wxShowEvent&>(event).IsShown()) DescribeFieldsByNotes(dialog);
    return Event_Skip;
  }
};

}  // namespace

void InstallNoteDescriptions() {
  static NoteDescriptions* filter = nullptr;
  if (filter) return;
  filter = new NoteDescriptions;  // lives as long as the program
  wxEvtHandler::AddFilter(filter);
}

void DescribeByNote(wxStaticText* note, std::initializer_list<wxWindow*> fields) {
  if (!note) return;
  // Tied now, the note is no loose one when the dialog shows.
  for (wxWindow* field : fields) Describe(note, field);
}

void InstallFieldSelectionAfterFocus() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-entry-select-on-focus", FALSE, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("grab-focus", GTK_TYPE_WIDGET), 0, &OnGrabFocus, nullptr, nullptr);
}

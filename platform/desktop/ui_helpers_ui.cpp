#include "platform/desktop/ui_helpers_ui.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/window.h>

AtkObject* AccessibleOf(wxWindow* window) {
  if (!window) return nullptr;
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  // wx wraps its lists and multi-line texts in a scrolled window; the screen
  // reader reads the widget inside, the one that takes the focus.
  if (widget && GTK_IS_SCROLLED_WINDOW(widget)) {
    if (GtkWidget* inner = gtk_bin_get_child(GTK_BIN(widget))) widget = inner;
  }
  return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

namespace {

// OK and Cancel show their text without a mnemonic, as Enter and Escape
// press them: GTK's stock labels ("_OK", "_Cancel", in French "_Valider")
// would take a letter from the dialog's own fields.
class UnmarkedButton : public wxButton {
 public:
  UnmarkedButton(wxWindow* parent, wxWindowID id, const wxString& label) { Create(parent, id, label); }
  void SetLabel(const wxString& label) override {
    wxAnyButton::SetLabel(label);
    if (!m_widget || !GTK_IS_BUTTON(m_widget)) return;
    gtk_button_set_use_underline(GTK_BUTTON(m_widget), FALSE);
    gtk_button_set_label(GTK_BUTTON(m_widget), label.utf8_str());
  }
};

}  // namespace

void SetAccessibleName(wxWindow* window, const wxString& name) {
  if (AtkObject* atk = AccessibleOf(window)) atk_object_set_name(atk, name.utf8_str());
  // An editable combo box (wxComboBox) takes the focus in its entry, which
  // the screen reader reads on its own: it needs the name as well.
  auto* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
  if (widget && GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) {
    if (GtkWidget* entry = gtk_bin_get_child(GTK_BIN(widget)))
      atk_object_set_name(gtk_widget_get_accessible(entry), name.utf8_str());
  }
}

bool WaitForOpeningKeyRelease(wxWindow* window) {
  static bool waiting = false;
  if (waiting) return false;
  GdkEvent* current = gtk_get_current_event();
  const bool byKey = current && current->type == GDK_KEY_PRESS;
  const guint16 key = byKey ? current->key.hardware_keycode : 0;
  if (current) gdk_event_free(current);
  auto* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
  if (!byKey || !widget) return true;
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(top)) return true;
  struct Release {
    guint16 key;
    bool up = false;
  } release{key};
  // The toplevel sees the release after the accessibility bridge has handed
  // it to the screen reader.
  const gulong handler = g_signal_connect(top, "key-release-event",
                                          G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                                            auto* r = static_cast<Release*>(data);
                                            if (e->hardware_keycode == r->key) r->up = true;
                                            return FALSE;
                                          }),
                                          &release);
  g_object_ref(top);
  waiting = true;
  // A key released after the focus left the window never comes here.
  while (!release.up && gtk_widget_get_mapped(top) && gtk_window_is_active(GTK_WINDOW(top))) gtk_main_iteration();
  waiting = false;
  g_signal_handler_disconnect(top, handler);
  g_object_unref(top);
  return true;
}

void SetAccessibleName(wxMenu* menu, const wxString& name) {
  if (!menu || !menu->m_menu) return;
  if (AtkObject* atk = gtk_widget_get_accessible(menu->m_menu)) atk_object_set_name(atk, name.utf8_str());
}

void SetAccessibleRole(wxWindow* window, AtkRole role) {
  if (AtkObject* atk = AccessibleOf(window)) atk_object_set_role(atk, role);
}

wxString CaseFoldedFilter(const wxString& filter) {
  wxString out;
  bool inPatterns = false;
  for (wxUniChar c : filter) {
    const wxUniChar::value_type v = c.GetValue();
    if (v == '|') {
      inPatterns = !inPatterns;
      out += c;
    } else if (inPatterns && ((v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z'))) {
      const char lower = static_cast<char>(v | 0x20);
      out += '[';
      out += lower;
      out += static_cast<char>(lower - 'a' + 'A');
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

wxButton* AddOkCancelRow(wxWindow* dialog, wxSizer* parent, int flags, int border) {
  auto* ok = new UnmarkedButton(dialog, wxID_OK, "OK");
  auto* cancel = new UnmarkedButton(dialog, wxID_CANCEL, "Cancel");
  ok->SetDefault();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  row->Add(ok, 0, wxRIGHT, 6);
  row->Add(cancel);
  parent->Add(row, 0, wxEXPAND | flags, border);
  return ok;
}

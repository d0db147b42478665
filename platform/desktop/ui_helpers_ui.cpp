#include "platform/desktop/ui_helpers_ui.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/window.h>
// After wx: Xlib's macros (None, Status) would change its names.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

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

namespace {

// Whether the key with that hardware code is down now, as the X server has
// it. The toolkit's current event cannot tell: inside a modal loop run from a
// key handler it is still that handler's key press, released long ago.
bool KeyHeld(GtkWidget* widget, guint16 keycode) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (!display || !GDK_IS_X11_DISPLAY(display) || keycode > 255) return false;
  char keys[32] = {};
  XQueryKeymap(GDK_DISPLAY_XDISPLAY(display), keys);
  return (keys[keycode / 8] & (1 << (keycode % 8))) != 0;
}

}  // namespace

bool WaitForOpeningKeyRelease(wxWindow* window) {
  // The press waited for; another press of that key meanwhile is its repeat.
  static guint16 waitingKey = 0;
  static guint32 waitingTime = 0;
  GdkEvent* current = gtk_get_current_event();
  const bool byKey = current && current->type == GDK_KEY_PRESS;
  const guint16 key = byKey ? current->key.hardware_keycode : 0;
  const guint32 time = byKey ? current->key.time : 0;
  if (current) gdk_event_free(current);
  auto* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
  if (!byKey || !widget || !KeyHeld(widget, key)) return true;
  if (waitingKey == key && waitingTime != time) return false;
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
  // A release that went to another window never comes here: the key's state
  // is looked at again every few tens of milliseconds.
  const guint wake = g_timeout_add(40, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  g_object_ref(top);
  const guint16 outerKey = waitingKey;
  const guint32 outerTime = waitingTime;
  waitingKey = key;
  waitingTime = time;
  while (!release.up && gtk_widget_get_mapped(top) && gtk_window_is_active(GTK_WINDOW(top))) {
    // The X server has the key up and its release, if it came to us, is handled.
    if (!gtk_events_pending() && !KeyHeld(top, key)) break;
    gtk_main_iteration();
  }
  waitingKey = outerKey;
  waitingTime = outerTime;
  g_source_remove(wake);
  g_signal_handler_disconnect(top, handler);
  g_object_unref(top);
  return true;
}

void SelectFirstItemWhenShown(wxMenu* menu) {
  if (!menu || !menu->m_menu) return;
  // After GTK's own handler: a menu popped up from a key has its first item
  // selected already.
  g_signal_connect_after(menu->m_menu, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                           GtkMenuShell* shell = GTK_MENU_SHELL(widget);
                           if (!gtk_menu_shell_get_selected_item(shell)) gtk_menu_shell_select_first(shell, TRUE);
                         }),
                         nullptr);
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

bool WriteClipboardText(const std::wstring& text) {
  if (!wxTheClipboard->Open()) return false;
  const bool ok = wxTheClipboard->SetData(new wxTextDataObject(wxString(text)));
  wxTheClipboard->Close();
  return ok;
}

#include "platform/desktop/toolkit_start_ui.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <stdlib.h>
#include <wx/app.h>
#include <wx/log.h>

#include <clocale>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/desktop/session_bus.h"
#include "platform/desktop/toolkit_start.h"

namespace {

// The first text of the main window needs the font configuration read, its
// default font matched, opened and shaped: a fresh font map does all of it on
// a thread while the window's frame is made, and becomes this thread's font
// map before the first text. Nothing else uses that map meanwhile. Fonts are
// cached by description, language, resolution and font options, which the
// window's labels take from the toolkit's settings: the thread loads the
// default font while the settings are made (the theme's loading), then, told
// them, the labels' own.
struct FontLoader {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable told;
  bool settingsKnown = false;
  PangoFontDescription* font = nullptr;  // null: nothing more to load
  cairo_font_options_t* options = nullptr;
  double dpi = 96.0;
  PangoLanguage* language = nullptr;
  PangoFontMap* map = nullptr;
};
FontLoader* g_font_loader = nullptr;

void MeasureSample(PangoContext* context, const PangoFontDescription* font) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "Tallowbrine --:-- / --:--", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
}

// Hands the toolkit's font settings to the loader; with `known` false it
// only lets the loader finish.
void TellFontLoader(bool known) {
  FontLoader* loader = g_font_loader;
  if (!loader) return;
  std::lock_guard<std::mutex> lock(loader->mutex);
  if (loader->settingsKnown) return;
  GdkScreen* screen = known ? gdk_screen_get_default() : nullptr;
  GtkSettings* settings = screen ? gtk_settings_get_for_screen(screen) : nullptr;
  if (settings) {
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    loader->font = pango_font_description_from_string(name ? name : "Sans 10");
    g_free(name);
    if (const cairo_font_options_t* options = gdk_screen_get_font_options(screen))
      loader->options = cairo_font_options_copy(options);
    if (gdk_screen_get_resolution(screen) > 0) loader->dpi = gdk_screen_get_resolution(screen);
    loader->language = gtk_get_default_language();
  }
  loader->settingsKnown = true;
  loader->told.notify_one();
}

// GTK names a message box by its kind ("alert Information") and gives a wx
// dialog the role of a frame. A hook on "map" reaches them all, ours and wx's
// own.
gboolean NameShownDialog(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(object)) return TRUE;
  GtkWindow* window = GTK_WINDOW(object);
  const bool box = GTK_IS_MESSAGE_DIALOG(object);
  const bool dialog = box || gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_DIALOG;
  if (!dialog) return TRUE;
  AtkObject* atk = gtk_widget_get_accessible(GTK_WIDGET(window));
  if (!atk) return TRUE;
  const gchar* title = gtk_window_get_title(window);
  if (title && *title) atk_object_set_name(atk, title);
  if (!box && atk_object_get_role(atk) == ATK_ROLE_FRAME) atk_object_set_role(atk, ATK_ROLE_DIALOG);
  return TRUE;
}

void (*g_chooser_title_notice)(const char*) = nullptr;

void OnChooserActive(GObject* object, GParamSpec*, gpointer) {
  GtkWindow* window = GTK_WINDOW(object);
  if (!gtk_window_is_active(window)) return;
  g_signal_handlers_disconnect_by_func(object, reinterpret_cast<gpointer>(&OnChooserActive), nullptr);
  GtkWidget* focus = gtk_window_get_focus(window);
  if (!focus || !GTK_IS_TREE_VIEW(focus)) return;
  GtkTreePath* caret = nullptr;
  gtk_tree_view_get_cursor(GTK_TREE_VIEW(focus), &caret, nullptr);
  if (!caret) return;  // it comes after the window's activation: Orca reads both
  gtk_tree_path_free(caret);
  const gchar* title = gtk_window_get_title(window);
  if (g_chooser_title_notice && title && *title) g_chooser_title_notice(title);
}

gboolean WatchShownChooser(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (!GTK_IS_FILE_CHOOSER_DIALOG(object)) return TRUE;
  g_signal_handlers_disconnect_by_func(object, reinterpret_cast<gpointer>(&OnChooserActive), nullptr);
  g_signal_connect(object, "notify::is-active", G_CALLBACK(&OnChooserActive), nullptr);
  return TRUE;
}

}  // namespace

void PrepareToolkit(const char* code) {
  // The video engine embeds into an X11 window id and the global keys are X11
  // grabs: under Wayland the program runs through XWayland. GDK_BACKEND would
  // otherwise choose the order of the backends tried.
  setenv("GDK_BACKEND", "x11", 1);
  gdk_set_allowed_backends("x11");
  gtk_disable_setlocale();
  SetProgramLocale(code);
  // The toolkit's accessibility bridge asks for the session bus as it starts.
  RefuseBusAutolaunch();
}

void SettleStartedToolkit() {
  // GTK refuses bare arrows as menu accelerators and wx says so at every
  // start; the labels keep their key text for the screen reader regardless.
  wxLog::SetLogLevel(wxLOG_Info);
  // Numbers in files and commands never follow the user's locale; libmpv insists.
  std::setlocale(LC_NUMERIC, "C");
  wxTheApp->SetExitOnFrameDelete(true);
}

void InstallDialogNaming() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &NameShownDialog, nullptr, nullptr);
}

void InstallChooserTitleNotice(void (*say)(const char* title)) {
  static bool installed = false;
  g_chooser_title_notice = say;
  if (installed) return;
  installed = true;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &WatchShownChooser, nullptr, nullptr);
}

void StartLoadingFonts() {
  auto* loader = new FontLoader;
  loader->thread = std::thread([loader] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* fallback = pango_font_description_from_string("Sans 10");
    MeasureSample(context, fallback);
    pango_font_description_free(fallback);
    std::unique_lock<std::mutex> lock(loader->mutex);
    loader->told.wait(lock, [loader] { return loader->settingsKnown; });
    if (loader->font) {
      pango_context_set_language(context, loader->language);
      pango_cairo_context_set_resolution(context, loader->dpi);
      if (loader->options) pango_cairo_context_set_font_options(context, loader->options);
      MeasureSample(context, loader->font);
    }
    g_object_unref(context);
    loader->map = map;
  });
  g_font_loader = loader;
}

void TellFontSettings() { TellFontLoader(true); }

void AdoptLoadedFonts() {
  FontLoader* loader = g_font_loader;
  if (!loader) return;
  TellFontLoader(false);
  loader->thread.join();
  g_font_loader = nullptr;
  if (loader->font) pango_font_description_free(loader->font);
  if (loader->options) cairo_font_options_destroy(loader->options);
  if (loader->map) {
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(loader->map));  // takes its own reference
    g_object_unref(loader->map);
  }
  delete loader;
}

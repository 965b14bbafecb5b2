#include "app/app.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/alarm_commands.h"
#include "app/day_agenda_commands.h"
#include "app/desktop_calendar_commands.h"
#include "app/desktop_services.h"
#include "app/feed_commands.h"
#include "app/host_commands.h"
#include "app/page_recovery.h"
#include "app/remote_command.h"
#include "app/shell.h"
#include "bridge/command_router.h"
#include "cli/alarm_flags.h"
#include "cli/info_options.h"
#include "desktop_calendars/desktop_calendars.h"
#include "net/download_pool.h"
#include "overlay/overlay_state.h"
#include "overlay/overlay_window.h"
#include "platform/autostart.h"
#include "platform/feed_cache.h"
#include "platform/icon.h"
#include "platform/identity.h"
#include "platform/opener.h"
#include "platform/renderer.h"
#include "platform/store.h"
#include "platform/tray.h"
#include "platform/tray_menu.h"
#include "platform/wake_watcher.h"
#include "platform/wayland_probe.h"
#include "platform/web_process_malloc.h"
#include "recovery/scheduler_memory.h"
#include "threads/worker_pool.h"

namespace bf {
namespace {

// A thread per calendar up to eight calendars downloading at once (one
// download per address at a time); a ninth waits for a free thread, at most
// for a download's time limit.
constexpr int kMaxDownloads = 8;
// Parsing is short work for the CPU: more threads than cores gain nothing.
constexpr int kMaxParses = 2;
// Reads of the desktop's calendars wait on its service, never on the CPU.
constexpr int kMaxDesktopReads = 2;

// Everything the running instance owns; it lives until the process ends.
struct App {
  GtkApplication* gtk = nullptr;
  std::shared_ptr<OverlayState> state;
  CommandRouter router;
  std::unique_ptr<Shell> shell;
  std::unique_ptr<StoreRegistry> stores;
  std::unique_ptr<GtkOverlayWindowOps> overlay_ops;
  // Kept here, not in the page, so that a reload of the overlay page forgets nothing.
  SchedulerMemory scheduler_memory;
  std::unique_ptr<PageRecovery> recovery;
  std::unique_ptr<AlarmCommands> alarm_commands;
  std::unique_ptr<DesktopServices> desktop;
  // Freed at shutdown: downloads are cancelled, parses finish.
  std::unique_ptr<DownloadPool> downloads;
  std::unique_ptr<WorkerPool> parsing;
  std::unique_ptr<FeedCache> feed_cache;
  // Asks the overlay page to refresh when the network is back or the
  // machine wakes.
  std::unique_ptr<WakeWatcher> wake_watcher;
  std::unique_ptr<WorkerPool> desktop_reads;
  std::unique_ptr<DesktopCalendars> desktop_calendars;
  // Without a GPU every frame of a flight costs CPU time, so the overlay's
  // motion runs at 30 frames per second there, at the display's rate elsewhere.
  int overlay_frame_rate = 0;
};

App& app() {
  // Never destroyed: GTK's handlers and actions reach it until the process
  // ends; what must end earlier is freed at shutdown.
  static App* instance = new App();
  return *instance;
}

[[noreturn]] void fail_setup(const std::string& error) {
  std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
  std::fflush(stderr);
  _exit(1);
}

std::filesystem::path executable_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path(kProgramName) : p;
}

// A close request on the settings window hides it; the program stays in the tray.
gboolean handle_window_event(GtkWidget*, GdkEvent*, gpointer) {
  app().shell->hide_for_user("main");
  return TRUE;
}

void handle_second_instance() { app().shell->show_and_focus("main"); }

// The store the pages keep their settings in (settings-io.js).
constexpr std::string_view kSettingsStore = "settings.json";

// Whether the settings the pages keep name a calendar of either kind, read
// as the pages read them: only a record under "settings" whose "calendars"
// holds something counts, anything else is for the settings page to see.
bool has_stored_calendar(StoreRegistry& stores) {
  const auto record = stores.load(kSettingsStore)->get("settings");
  if (!record || !record->is_object()) return false;
  const auto calendars = record->find("calendars");
  return calendars != record->end() && calendars->is_array() && !calendars->empty();
}

GtkWindow* create_main_window() {
  // The settings page is dark: the lists WebKit opens for its <select>
  // elements (GTK menus) and the window's own title bar follow it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w, "Bannerfly — Impostazioni");
  gtk_window_set_default_size(w, 520, 780);
  GdkGeometry min{};
  min.min_width = 460;
  min.min_height = 600;
  gtk_window_set_geometry_hints(w, nullptr, &min, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  g_signal_connect(w, "delete-event", G_CALLBACK(handle_window_event), nullptr);
  return w;
}

void setup_app() {
  App& a = app();
  GtkWindow* overlay = create_overlay_window();
  gtk_application_add_window(a.gtk, overlay);
  a.shell->attach("overlay", overlay, "overlay.html",
                  {.transparent = true, .autoplay = true, .max_frame_rate = a.overlay_frame_rate});
  show_overlay_window(overlay);
  rest_view_once_sized(overlay, a.state);

  std::string error;
  if (!create_tray(a.gtk, &error)) fail_setup(error);
  a.wake_watcher = std::make_unique<WakeWatcher>([](const std::string& why) {
    app().shell->emit_to("overlay", "refresh-now", {{"why", why}});
  });
  a.recovery =
      std::make_unique<PageRecovery>(*a.shell, *a.state, *a.overlay_ops, a.scheduler_memory);
  a.recovery->start();
}

// Runs in the first instance only.
void on_startup(GApplication* gapp, gpointer) {
  App& a = app();
  // Hidden windows alone must not end the application: it lives in the tray.
  g_application_hold(gapp);
  if (GdkPixbuf* icon = app_icon()) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  a.shell = std::make_unique<Shell>(a.router);
  Shell* shell = a.shell.get();
  a.overlay_ops =
      std::make_unique<GtkOverlayWindowOps>([shell] { return shell->window("overlay"); });
  a.downloads = std::make_unique<DownloadPool>(kMaxDownloads);
  a.parsing = std::make_unique<WorkerPool>(kMaxParses);
  a.feed_cache = std::make_unique<FeedCache>(app_cache_dir(), FetchOptions{}.max_body_bytes);
  register_host_commands(a.router, *a.shell, a.state, *a.overlay_ops, *a.downloads, *a.parsing);
  register_feed_commands(a.router, *a.downloads, *a.parsing, *a.feed_cache);
  register_scheduler_memory_commands(a.router, a.scheduler_memory);
  register_day_agenda_commands(a.router, *a.shell);
  a.alarm_commands = std::make_unique<AlarmCommands>(*a.shell);
  a.alarm_commands->register_commands(a.router);
  a.alarm_commands->add_actions(G_ACTION_MAP(gapp));
  a.desktop = std::make_unique<DesktopServices>(gapp, *a.shell, *a.alarm_commands);
  a.desktop->register_commands(a.router);
  a.desktop_reads = std::make_unique<WorkerPool>(kMaxDesktopReads);
  a.desktop_calendars = std::make_unique<DesktopCalendars>(
      *a.desktop_reads, [shell] { tell_desktop_list(*shell, *app().desktop_calendars); },
      [shell](const std::string& uid) { tell_desktop_calendar_changed(*shell, uid); });
  register_desktop_calendar_commands(a.router, *a.desktop_calendars);
}

// A second start: --join, --snooze or --dismiss answers the final alarm
// (the exit status and error output go to that start); anything else opens
// the settings, its arguments unused.
int on_remote_command_line(GApplicationCommandLine* command_line) {
  int argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(command_line, &argc);
  std::string error;
  const auto command =
      alarm_command_in(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), &error);
  if (command) {
    app().alarm_commands->answer_command_line(command_line, *command);
    return 0;
  }
  if (!error.empty()) {
    g_application_command_line_printerr(command_line, "bannerfly: %s\n", error.c_str());
    return 1;
  }
  handle_second_instance();
  return 0;
}

int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer) {
  App& a = app();
  // The first start's own command line lands here too; only a remote one is a
  // second start.
  if (g_application_command_line_get_is_remote(command_line)) {
    return on_remote_command_line(command_line);
  }
  GtkWindow* main_window = create_main_window();
  gtk_application_add_window(a.gtk, main_window);
  // Not realized until first shown: a web view realized inside a hidden
  // window stays blank when that window is shown later. With a calendar
  // stored, its page loads only when the user first opens the settings;
  // otherwise now, and it shows itself to ask for one (or to tell why the
  // stored settings cannot be read).
  if (has_stored_calendar(*a.stores)) {
    a.shell->attach_when_shown("main", main_window, "index.html", {});
  } else {
    a.shell->attach("main", main_window, "index.html", {});
  }
  setup_app();
  return 0;
}

// What --help prints. Other arguments are left to GTK, or handed to the
// running instance by a second start, which ignores them.
std::string help_text() {
  return "Uso: bannerfly [--help | --version | --join | --snooze | --dismiss]\n\n" +
         std::string(kDescription) +
         ".\n"
         "Vive nell'area di notifica; avviato di nuovo, apre la finestra delle\n"
         "impostazioni dell'istanza già in esecuzione. I personaggi volano sullo\n"
         "schermo principale, o su tutti gli schermi con «Mostra su tutti gli schermi»\n"
         "spuntato nelle impostazioni.\n\n"
         "  -h, --help     mostra questo aiuto ed esce\n"
         "      --version  mostra la versione ed esce\n"
         "      --join     entra nella call: quella dell'allarme finale sullo schermo,\n"
         "                 altrimenti la riunione con un link iniziata da meno di 10\n"
         "                 minuti o che inizia nei prossimi 10 (\"Entra nella riunione\")\n"
         "      --snooze   posticipa l'allarme finale sullo schermo (\"Posticipa l'allarme\")\n"
         "      --dismiss  ignora l'allarme finale sullo schermo (\"Ignora l'allarme\")\n\n"
         "Gli ultimi tre vanno all'istanza in esecuzione; escono con stato 0 quando\n"
         "fatto, o 1 con il motivo quando non c'è nulla da fare o nessuna istanza.\n"
         "Dove il portale del desktop offre le scorciatoie globali (KDE Plasma 5.27+,\n"
         "GNOME 48+) Bannerfly le registra (suggerite: Ctrl+Alt+E, Ctrl+Alt+P,\n"
         "Ctrl+Alt+I). Altrimenti assegna tu i comandi ai tasti:\n"
         "  GNOME  Impostazioni > Tastiera > Visualizza e personalizza scorciatoie >\n"
         "         Scorciatoie personalizzate > Aggiungi, comando \"bannerfly --join\"\n"
         "  KDE    Impostazioni di sistema > Tastiera > Scorciatoie > Aggiungi nuova >\n"
         "         Comando o script (Plasma 5: Scorciatoie > Aggiungi comando),\n"
         "         \"bannerfly --join\"\n"
         "  sway   in ~/.config/sway/config: bindsym Ctrl+Alt+e exec bannerfly --join\n";
}

void add_action(GtkApplication* gtk, const char* name, void (*run)()) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer fn) {
                     reinterpret_cast<void (*)()>(fn)();
                   }),
                   reinterpret_cast<gpointer>(run));
  g_action_map_add_action(G_ACTION_MAP(gtk), G_ACTION(action));
  g_object_unref(action);
}

// "silence-series" (the tray's "Non ricordare più", a JSON text): hands the
// series to the overlay page, which stores it. Reachable over D-Bus like
// every action, so only a well-formed series goes on.
void add_series_action(GtkApplication* gtk) {
  GSimpleAction* action = g_simple_action_new("silence-series", G_VARIANT_TYPE_STRING);
  g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* value, gpointer) {
                     const nlohmann::json sent = nlohmann::json::parse(
                         g_variant_get_string(value, nullptr), nullptr, false);
                     try {
                       if (const auto series = series_from_json(sent)) {
                         app().shell->emit_to("overlay", "silence-series", series_to_json(*series));
                       }
                     } catch (const std::invalid_argument&) {
                       // Not a series: nothing to silence.
                     }
                   }),
                   nullptr);
  g_action_map_add_action(G_ACTION_MAP(gtk), G_ACTION(action));
  g_object_unref(action);
}

}  // namespace

int run(int argc, char** argv) {
  if (auto status =
          answer_info_option({argv + 1, argv + argc}, kProgramName, help_text(), std::cout)) {
    return *status;
  }
  std::string flag_error;
  if (alarm_command_in({argv + 1, argv + argc}, &flag_error)) {
    return send_to_running_instance(argc, argv, kIdentifier);
  }
  if (!flag_error.empty()) {
    std::fprintf(stderr, "bannerfly: %s\n", flag_error.c_str());
    return 1;
  }
  const bool software_gl = choose_renderer();
  fix_web_process_mmap_threshold();
  App& a = app();
  if (software_gl) a.overlay_frame_rate = 30;
  a.state = std::make_shared<OverlayState>();
  // The overlay needs to stay above every window, full-screen ones too, and
  // to take clicks only on its buttons. A compositor that offers
  // wlr-layer-shell gives both to a native Wayland surface; elsewhere X11
  // (XWayland in a GNOME session) gives them through positioning and input
  // shapes. GDK_BACKEND, where set, still decides.
  gdk_set_allowed_backends(wayland_offers_layer_shell() ? "wayland,x11" : "x11,*");
  g_set_prgname(std::string(kProgramName).c_str());
  g_set_application_name(std::string(kProductName).c_str());

  a.gtk = gtk_application_new(std::string(kIdentifier).c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  a.stores = std::make_unique<StoreRegistry>(app_data_dir());
  register_autostart_commands(a.router, std::string(kProductName), executable_path());
  register_opener_commands(a.router);
  register_store_commands(a.router, *a.stores);

  add_action(a.gtk, "settings", [] { app().shell->show_and_focus("main"); });
  add_action(a.gtk, "demo", [] { app().shell->emit_to("overlay", "demo-flight", nullptr); });
  add_action(a.gtk, "pause-reminders",
             [] { app().shell->emit_to("overlay", "pause-reminders", nullptr); });
  add_action(a.gtk, "resume-reminders",
             [] { app().shell->emit_to("overlay", "resume-reminders", nullptr); });
  add_action(a.gtk, "report-activity", [] { app().shell->report_activity(); });
  add_series_action(a.gtk);
  add_action(a.gtk, "quit", [] { g_application_quit(G_APPLICATION(app().gtk)); });

  g_signal_connect(a.gtk, "startup", G_CALLBACK(on_startup), nullptr);
  g_signal_connect(a.gtk, "command-line", G_CALLBACK(on_command_line), nullptr);
  // An orderly exit writes out every store that was loaded, then ends the
  // work still under way: no worker thread outlives the main loop.
  g_signal_connect(a.gtk, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) {
                     App& a = app();
                     a.stores->save_all_quietly();
                     a.wake_watcher.reset();
                     a.downloads.reset();
                     a.parsing.reset();
                     a.desktop_calendars.reset();
                     a.desktop_reads.reset();
                   }),
                   nullptr);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while running %s application: cannot open display\n",
                 std::string(kProductName).c_str());
    return 1;
  }
  return g_application_run(G_APPLICATION(a.gtk), argc, argv);
}

}  // namespace bf

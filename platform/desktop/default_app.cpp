/*
 * Finds which kind of program the desktop uses for a MIME type. DefaultAppFor runs xdg-mime, keeps
 * the first desktop id it prints, and searches the application folders from most personal to
 * system-wide. The first entry file it can open is classified by DesktopEntryKind.
 */
#include "platform/desktop/default_app.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/desktop/folders.h"
#include "platform/desktop/process.h"

namespace desktop {
namespace {

std::string Trim(const std::string& s) {
  // A string of only whitespace trims to empty.
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Where desktop entries live, most personal first.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> out;
  const std::string home = LocalDataFolder();
  if (!home.empty()) out.push_back(home + "/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  // Used when XDG_DATA_DIRS is unset or empty. Empty segments, as in "a::b", are skipped below.
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::stringstream parts(list);
  std::string dir;
  while (std::getline(parts, dir, ':')) {
    if (!dir.empty()) out.push_back(dir + "/applications");
  }
  return out;
}

}  // namespace

DefaultApp DesktopEntryKind(const std::string& entry) {
  std::stringstream lines(entry);
  std::string line;
  bool inEntry = false, hasExec = false, terminal = false, hidden = false;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Keys count only inside the [Desktop Entry] group; any later group header ends it.
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    // A repeated key overwrites the earlier value, so the last one wins.
    if (key == "Exec") hasExec = !value.empty();
    else if (key == "Terminal") terminal = value == "true";
    else if (key == "Hidden") hidden = value == "true";
  }
  // A hidden entry, or one whose Exec is missing or empty, counts as no handler.
  if (!hasExec || hidden) return DefaultApp::None;
  return terminal ? DefaultApp::Terminal : DefaultApp::Graphical;
}

DefaultApp DefaultAppFor(const std::string& mimeType) {
  ProcessOptions options;
  options.captureOutput = true;
  options.timeoutMs = 5000;
  const ProcessResult r = RunProcess({"xdg-mime", "query", "default", mimeType}, options);
  // A timeout, a crash or a non-zero exit all give None.
  if (r.outcome != ProcessOutcome::Exited || r.exitCode != 0) return DefaultApp::None;
  std::string id = Trim(r.output);
  if (const std::size_t semi = id.find(';'); semi != std::string::npos) id = id.substr(0, semi);
  // An id containing '/' is refused, so each path built below stays inside its application folder.
  if (id.empty() || id.find('/') != std::string::npos) return DefaultApp::None;
  for (const std::string& folder : ApplicationFolders()) {
    // An id "vendor-app.desktop" may also live as vendor/app.desktop.
    std::vector<std::string> paths{folder + "/" + id};
    if (const std::size_t dash = id.find('-'); dash != std::string::npos)
      paths.push_back(folder + "/" + id.substr(0, dash) + "/" + id.substr(dash + 1));
    for (const std::string& path : paths) {
      std::ifstream in(path, std::ios::binary);
      if (!in.is_open()) continue;
      std::stringstream text;
      text << in.rdbuf();
      // The first file that opens decides, even when it classifies as None; later folders are not
      // tried.
      return DesktopEntryKind(text.str());
    }
  }
  return DefaultApp::None;
}

}  // namespace desktop

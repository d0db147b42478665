#include "settings/file_types.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "base/atomic_file.h"
#include "base/file_names.h"
#include "base/log.h"
#include "core/media_extensions.h"
#include "core/program_folder.h"
#include "platform/desktop/desktop_id.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/process.h"
#include "resources/icon.h"



namespace {

constexpr const char* kOgg[] = {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg", "audio/x-opus+ogg",
                                "audio/x-speex+ogg", "video/ogg", "video/x-theora+ogg"};

struct TypeRow {
  const char* extension;
  std::vector<std::string> mimeTypes;
};

// shared-mime-info's types for each extension. GIO names a file by the
// type it sniffs, so an Ogg file claims every Ogg subtype. Types a glob
// shares with another kind of file are left out (.ts is also a Qt
// translation, .mod an object file). The five without a type get one from
// our package.
const std::vector<TypeRow>& TypeTable() {
  static const std::vector<TypeRow> table = {
      {".mp3", {"audio/mpeg"}},
      {".mp2", {"audio/mp2"}},
      {".mp1", {"audio/x-mp1"}},
      {".wav", {"audio/x-wav"}},
      {".ogg", {std::begin(kOgg), std::end(kOgg)}},
      {".oga", {"audio/ogg", "audio/x-vorbis+ogg", "audio/x-flac+ogg", "audio/x-opus+ogg", "audio/x-speex+ogg"}},
      {".aiff", {"audio/x-aiff"}},
      {".aif", {"audio/x-aiff"}},
      {".flac", {"audio/flac"}},
      {".aac", {"audio/aac"}},
      {".m4a", {"audio/mp4"}},
      {".m4b", {"audio/x-m4b"}},
      {".m4r", {"audio/x-m4r"}},
      {".mp4", {"video/mp4"}},
      {".wma", {"audio/x-ms-wma"}},
      {".wmv", {"video/x-ms-wmv"}},
      {".opus", {"audio/x-opus+ogg", "audio/ogg"}},
      {".wv", {"audio/x-wavpack"}},
      {".ape", {"audio/x-ape"}},
      {".alac", {"audio/x-alac"}},
      {".mid", {"audio/midi"}},
      {".midi", {"audio/midi"}},
      {".rmi", {"audio/x-rmid"}},
      {".kar", {"audio/midi"}},
      {".dff", {"audio/x-dff"}},
      {".dsf", {"audio/x-dsf"}},
      {".cda", {"application/x-cda"}},
      {".mod", {"audio/x-mod"}},
      {".s3m", {"audio/x-s3m"}},
      {".xm", {"audio/x-xm"}},
      {".it", {"audio/x-it"}},
      {".mtm", {"audio/x-mod"}},
      {".umx", {"audio/x-umx"}},
      {".m3u", {"audio/x-mpegurl", "application/vnd.apple.mpegurl"}},
      {".m3u8", {"audio/x-mpegurl", "application/vnd.apple.mpegurl"}},
      {".pls", {"audio/x-scpls"}},
      {".mkv", {"video/x-matroska"}},
      {".avi", {"video/x-msvideo"}},
      {".mov", {"video/quicktime"}},
      {".webm", {"video/webm"}},
      {".flv", {"video/x-flv"}},
      {".ts", {"video/mp2t"}},
      {".m2ts", {"video/mp2t"}},
      {".vob", {"video/mpeg"}},
      {".ogv", {"video/ogg"}},
      {".3gp", {"video/3gpp"}},
      {".mpg", {"video/mpeg"}},
      {".mpeg", {"video/mpeg"}},
      {".m4v", {"video/mp4"}},
  };
  return table;
}

// Our package's types: extension, type, description.
const struct {
  const char* glob;
  const char* type;
  const char* comment;
} kOwnTypes[] = {
    {"*.mp1", "audio/x-mp1", "MPEG-1 Layer I audio"},
    {"*.alac", "audio/x-alac", "Apple Lossless audio"},
    {"*.rmi", "audio/x-rmid", "RIFF MIDI file"},
    {"*.cda", "application/x-cda", "CD audio track"},
    {"*.umx", "audio/x-umx", "Unreal music module"},
};

const char kDefaultGroup[] = "[Default Applications]";
// The id earlier versions registered under: its entry goes and its place in
// a list is taken by ours, so no type is offered twice.
const char kFormerDesktopId[] = "Tallowbrine.AudioFile.desktop";

FileTypesRefresher g_refresher = nullptr;

std::string EntryPath() { return desktop::LocalDataFolder() + "/applications/" + kFileTypesDesktopId; }
std::string FormerEntryPath() { return desktop::LocalDataFolder() + "/applications/" + kFormerDesktopId; }
std::string MimeAppsPath() { return desktop::RoamingDataFolder() + "/mimeapps.list"; }
std::string PackagePath() { return desktop::LocalDataFolder() + "/mime/packages/Tallowbrine.AudioFile.xml"; }
std::string IconPath() { return desktop::LocalDataFolder() + "/icons/hicolor/scalable/apps/tallowbrine.svg"; }

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  text->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// A crash mid-write must not leave half a file: mimeapps.list is every program's.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error) {
  if (!desktop::MakeDirs(FolderOfPath(path), 0700)) {
    *error = "its folder cannot be made";
    return false;
  }
  return WriteFileAtomically(path, text, error, {.newFileMode = 0644});
}

// Writes only when the content differs; true when it wrote.
bool WriteIfChanged(const std::string& path, const std::string& text) {
  std::string old;
  if (ReadFile(path, &old) && old == text) return false;
  std::string error;
  if (!WriteWhole(path, text, &error)) {
    LogLine("INIT", "File types: could not write " + path + ": " + error);
    return false;
  }
  return true;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> SplitIds(const std::string& value) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= value.size()) {
    const auto semi = value.find(';', start);
    const std::string id = Trim(value.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (!id.empty()) ids.push_back(id);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return ids;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto nl = text.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool IsGroupHeader(const std::string& line) {
  const std::string t = Trim(line);
  return !t.empty() && t.front() == '[';
}

// The first id of each type in [Default Applications]; the first group of
// that name and the first line of a type count, as when merging.
std::map<std::string, std::string> FirstDefaults(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> first;
  bool inGroup = false;
  bool sawGroup = false;
  for (const std::string& line : lines) {
    if (IsGroupHeader(line)) {
      inGroup = !sawGroup && Trim(line) == kDefaultGroup;
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::vector<std::string> ids = SplitIds(line.substr(eq + 1));
    first.emplace(Trim(line.substr(0, eq)), ids.empty() ? std::string() : ids.front());
  }
  return first;
}

bool AllOurs(const std::map<std::string, std::string>& first, const std::vector<std::string>& types) {
  if (types.empty()) return false;
  for (const std::string& t : types) {
    const auto it = first.find(t);
    if (it == first.end() || it->second != kFileTypesDesktopId) return false;
  }
  return true;
}

bool AnyFormer(const std::map<std::string, std::string>& first, const std::vector<std::string>& types) {
  for (const std::string& t : types) {
    const auto it = first.find(t);
    if (it != first.end() && it->second == kFormerDesktopId) return true;
  }
  return false;
}

// The program named by the Exec line of a desktop entry's text; empty without one.
std::string EntryProgram(const std::string& entry) {
  bool inEntry = false;
  for (const std::string& raw : SplitLines(entry)) {
    const std::string line = Trim(raw);
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
    } else if (inEntry && line.rfind("Exec=", 0) == 0) {
      return ExecProgram(line.substr(5));
    }
  }
  return {};
}

bool SamePath(const std::string& a, const std::string& b) {
  char* ra = realpath(a.c_str(), nullptr);
  char* rb = realpath(b.c_str(), nullptr);
  const bool same = ra && rb && std::string(ra) == rb;
  free(ra);
  free(rb);
  return same;
}

// The installed copy's own launcher, in the system's folders, that starts
// this very executable; empty when there is none (a copy moved elsewhere,
// a prefix the desktop does not search).
std::string SystemEntryFor(const std::string& executable) {
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = list.find(':', start);
    const std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? list.size() + 1 : colon + 1;
    if (dir.empty()) continue;
    const std::string path = dir + "/applications/" + kFileTypesDesktopId;
    std::string text;
    if (ReadFile(path, &text) && SamePath(EntryProgram(text), executable)) return path;
  }
  return {};
}

void DefaultRefresh(bool entryChanged, bool packageChanged) {
  if (!entryChanged && !packageChanged) return;
  const std::string data = desktop::LocalDataFolder();
  // The caches are a convenience (GIO watches the folders too): started off
  // the user-interface thread, their outcome only logged.
  std::thread([data, entryChanged, packageChanged] {
    ProcessOptions options;
    options.timeoutMs = 30000;
    if (entryChanged) {
      const ProcessResult r = RunProcess({"update-desktop-database", data + "/applications"}, options);
      if (r.outcome != ProcessOutcome::Exited || r.exitCode != 0) LogLine("INIT", "update-desktop-database failed");
    }
    if (packageChanged) {
      const ProcessResult r = RunProcess({"update-mime-database", data + "/mime"}, options);
      if (r.outcome != ProcessOutcome::Exited || r.exitCode != 0) LogLine("INIT", "update-mime-database failed");
    }
  }).detach();
}

void Refresh(bool entryChanged, bool packageChanged) {
  if (g_refresher) {
    g_refresher(entryChanged, packageChanged);
  } else {
    DefaultRefresh(entryChanged, packageChanged);
  }
}

std::string EscapeXml(const char* s) {
  std::string out;
  for (; *s; ++s) {
    if (*s == '&') out += "&amp;";
    else if (*s == '<') out += "&lt;";
    else if (*s == '>') out += "&gt;";
    else out += *s;
  }
  return out;
}

std::string PackageText() {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const auto& t : kOwnTypes) {
    xml += std::string("  <mime-type type=\"") + t.type + "\">\n";
    xml += "    <comment>" + EscapeXml(t.comment) + "</comment>\n";
    xml += std::string("    <glob pattern=\"") + t.glob + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  return xml;
}

// One batch: claims or releases the extensions that need it, with one
// write of mimeapps.list.
void ApplyBatch(const std::vector<std::string>& extensions, bool claim) {
  bool entryChanged = false;
  bool packageChanged = false;
  if (claim) {
    const std::string exe = desktop::ExecutablePath();
    if (!IsRegistrableExecutable(exe)) {
      LogLine("INIT", "File types: the executable path cannot be registered");
      return;
    }
    if (IsInstalledCopy() && !SystemEntryFor(exe).empty()) {
      // The types name the installed launcher: a copy of it in the user's
      // folder would hide the system's later updates of it and outlive an
      // uninstall. One that earlier versions wrote for this copy goes.
      std::string old;
      if (ReadFile(EntryPath(), &old) && SamePath(EntryProgram(old), exe) && unlink(EntryPath().c_str()) == 0) {
        entryChanged = true;
      }
      if (ReadFile(IconPath(), &old) && old == kProgramIconSvg) unlink(IconPath().c_str());
    } else {
      entryChanged = WriteIfChanged(EntryPath(), DesktopEntryText(exe, IsInstalledCopy()));
      WriteIfChanged(IconPath(), kProgramIconSvg);
    }
    if (unlink(FormerEntryPath().c_str()) == 0) entryChanged = true;
    packageChanged = WriteIfChanged(PackagePath(), PackageText());
  }
  std::string text;
  const bool exists = ReadFile(MimeAppsPath(), &text);
  const auto first = FirstDefaults(SplitLines(text));
  std::vector<std::string> types;
  for (const std::string& ext : extensions) {
    const bool ours = AllOurs(first, MimeTypesForExtension(ext));
    if (ours == claim && (claim || !AnyFormer(first, MimeTypesForExtension(ext)))) continue;
    for (const std::string& t : MimeTypesForExtension(ext)) types.push_back(t);
  }
  if (!types.empty()) {
    const std::string merged = MergeDefaultApplications(text, types, claim);
    if (!exists || merged != text) {
      std::string error;
      if (!WriteWhole(MimeAppsPath(), merged, &error)) LogLine("INIT", "File types: could not write mimeapps.list: " + error);
    }
  }
  Refresh(entryChanged, packageChanged);
}

}  // namespace

std::vector<std::string> AllFileMimeTypes() {
  std::set<std::string> seen;
  std::vector<std::string> types;
  for (const TypeRow& row : TypeTable()) {
    for (const std::string& t : row.mimeTypes) {
      if (seen.insert(t).second) types.push_back(t);
    }
  }
  return types;
}

// A portable copy's entry serves the file types only. An installed copy's
// has the id of the launcher installed with it, which it hides by being in
// the user's folder, so it is a launcher too.
std::string DesktopEntryText(const std::string& executable, bool launcher) {
  std::string types;
  for (const std::string& t : AllFileMimeTypes()) types += t + ";";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tallowbrine\n"
         "Comment=Keyboard-driven audio and media player\n"
         "Exec=" + DesktopExecLine(executable) + "\n"
         "Icon=tallowbrine\n"
         "Terminal=false\n" +
         (launcher ? std::string("Categories=AudioVideo;Audio;Player;\nKeywords=music;audio;player;podcast;radio;screen reader;\n"
                                 "StartupWMClass=") + kDesktopWindowClass + "\n"
                   : std::string("NoDisplay=true\n")) +
         "MimeType=" + types + "\n";
}

std::vector<std::string> MimeTypesForExtension(const std::string& extension) {
  for (const TypeRow& row : TypeTable()) {
    if (extension == row.extension) return row.mimeTypes;
  }
  return {};
}

bool IsExtensionAssociated(const std::string& extension) {
  std::string text;
  if (!ReadFile(MimeAppsPath(), &text)) return false;
  return AllOurs(FirstDefaults(SplitLines(text)), MimeTypesForExtension(extension));
}

void SetFileTypeAssociation(const std::string& extension, bool registerIt) { ApplyBatch({extension}, registerIt); }

void RegisterAllFileTypes() { ApplyBatch(MediaExtensionsFor(kMediaRegistered), true); }

void UnregisterAllFileTypes() { ApplyBatch(MediaExtensionsFor(kMediaRegistered), false); }

std::string DesktopExecLine(const std::string& executable) {
  // xdg-open (outside GNOME and KDE) takes the first word as it stands, so a
  // path is quoted only when a character the Desktop Entry rules reserve
  // makes it necessary. Inside the quotes `"`, `` ` ``, `$` and `\` take a
  // backslash; the value's own escaping then doubles every backslash; "%" is
  // written "%%" either way.
  const bool reserved = executable.find_first_of(" \t\n\"'\\><~|&;$*?#`()") != std::string::npos;
  std::string exec = reserved ? "\"" : "";
  for (const char c : executable) {
    if (c == '"' || c == '`' || c == '$') {
      exec += "\\\\";
      exec += c;
    } else if (c == '\\') {
      exec += "\\\\\\\\";
    } else if (c == '%') {
      exec += "%%";
    } else {
      exec += c;
    }
  }
  return exec + (reserved ? "\" %F" : " %F");
}

std::string ExecProgram(const std::string& value) {
  // The value's own escapes first, then the quoting of the first word.
  std::string exec;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      exec += value[i];
      continue;
    }
    const char c = value[++i];
    exec += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  std::string program;
  std::size_t i = exec.find_first_not_of(' ');
  if (i == std::string::npos) return {};
  if (exec[i] == '"') {
    for (++i; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
  } else {
    program = exec.substr(i, exec.find(' ', i) - i);
  }
  std::string out;
  for (std::size_t k = 0; k < program.size(); ++k) {
    out += program[k];
    if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
  }
  return out;
}

bool IsRegistrableExecutable(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  for (const unsigned char c : path) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  // GIO checks that the entry's program exists before it turns "%%" back
  // into "%", so an entry naming such a path would never be used.
  if (path.find('%') != std::string::npos) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return access(path.c_str(), X_OK) == 0;
}

std::string MergeDefaultApplications(const std::string& text, const std::vector<std::string>& mimeTypes, bool claim) {
  std::vector<std::string> lines = SplitLines(text);
  std::set<std::string> pending(mimeTypes.begin(), mimeTypes.end());
  const std::string ours = kFileTypesDesktopId;
  bool inGroup = false;
  bool sawGroup = false;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsGroupHeader(line)) {
      if (inGroup && claim) {
        // New types go at the end of the group, before any blank lines closing it.
        std::size_t at = out.size();
        while (at > 0 && Trim(out[at - 1]).empty()) --at;
        std::vector<std::string> added;
        for (const std::string& t : mimeTypes) {
          if (pending.erase(t)) added.push_back(t + "=" + ours + ";");
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
      }
      inGroup = !sawGroup && Trim(line) == kDefaultGroup;
      if (inGroup) sawGroup = true;
      out.push_back(line);
      continue;
    }
    const auto eq = line.find('=');
    const std::string key = eq == std::string::npos ? "" : Trim(line.substr(0, eq));
    if (!inGroup || eq == std::string::npos || pending.count(key) == 0) {
      out.push_back(line);
      continue;
    }
    pending.erase(key);
    std::vector<std::string> ids = SplitIds(line.substr(eq + 1));
    if (claim) {
      if (!ids.empty() && ids.front() == ours) {
        out.push_back(line);
        continue;
      }
      std::string value = ours + ";";
      for (const std::string& id : ids) {
        if (id != ours && id != kFormerDesktopId) value += id + ";";
      }
      out.push_back(key + "=" + value);
    } else {
      if (ids.empty() || (ids.front() != ours && ids.front() != kFormerDesktopId)) {
        out.push_back(line);
        continue;
      }
      std::string value;
      for (std::size_t k = 1; k < ids.size(); ++k) value += ids[k] + ";";
      if (!value.empty()) out.push_back(key + "=" + value);
    }
  }
  if (claim && !pending.empty()) {
    std::vector<std::string> added;
    for (const std::string& t : mimeTypes) {
      if (pending.erase(t)) added.push_back(t + "=" + ours + ";");
    }
    if (inGroup) {
      std::size_t at = out.size();
      while (at > 0 && Trim(out[at - 1]).empty()) --at;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    } else {
      if (!out.empty() && !Trim(out.back()).empty()) out.push_back("");
      out.push_back(kDefaultGroup);
      out.insert(out.end(), added.begin(), added.end());
    }
  }
  std::string result;
  for (const std::string& l : out) result += l + "\n";
  return result;
}

void SetFileTypesRefresherForTesting(FileTypesRefresher refresher) { g_refresher = refresher; }

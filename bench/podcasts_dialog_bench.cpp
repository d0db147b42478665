// The Podcasts dialog with a 5,000-episode feed served on 127.0.0.1: from
// Enter on the subscription to the first episode row focused and drawn
// (goal: under 0.5 s), beside its peer, the same feed fetched and read
// without the dialog (FetchAndParseFeed). ratio = dialog / peer.
// Run under a display, for example:
//   xvfb-run -a dbus-run-session -- build/bench/bench_podcasts_dialog
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/text.h"
#include "bench/window_bench_ui.h"
#include "core/database.h"
#include "online/podcasts_dialog.h"
#include "online/podcasts_dialog_ui.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/keyboard_list_ui.h"

namespace {

// Number of items LongFeed writes; the peer benchmark fails any run whose parsed list does not
// hold exactly this many.
constexpr int kEpisodes = 5000;

// One fixed answer to every connection, on a free loopback port.
class FeedServer {
 public:
  // The whole HTTP answer is built once, with Content-Length taken from the body. The port is left
  // 0, so bind takes a free loopback port and getsockname reads back which one. If socket, bind,
  // listen or getsockname fails, the constructor returns with port_ still 0 and no thread, so Url
  // names port 0.
  explicit FeedServer(std::string body) {
    answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: close\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    // One connection at a time: a single recv takes the request and ignores it, then send is
    // looped because it may write only part of the answer. MSG_NOSIGNAL keeps a client that hung
    // up from raising SIGPIPE.
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // stop_ is checked after accept returns, so the destructor's shutdown wakes a blocked
        // accept and the loop ends; a connection accepted once stop_ is set is closed without an
        // answer.
        if (c < 0 || stop_) {
          if (c >= 0) ::close(c);
          return;
        }
        char request[4096];
        (void)::recv(c, request, sizeof request, 0);  // one small GET
        for (size_t sent = 0; sent < answer_.size();) {
          const ssize_t n = ::send(c, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<size_t>(n);
        }
        ::close(c);
      }
    });
  }
  // stop_ is set before the socket is shut down, so the woken thread returns instead of serving;
  // join comes last, after the listening socket is closed.
  ~FeedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    if (thread_.joinable()) thread_.join();
  }
  std::wstring Url() const { return Utf8ToWide("http://127.0.0.1:" + std::to_string(port_) + "/feed.xml"); }

 private:
  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Descriptions carry escaped markup and &amp;amp;, so the reader has entities to undo; the
// enclosure URLs point at loopback port 9 and are only read as text here.
std::string LongFeed() {
  std::string xml = "<?xml version=\"1.0\"?><rss><channel><title>Long</title>";
  for (int i = 0; i < kEpisodes; ++i)
    xml += "<item><title>Episode " + std::to_string(i) + "</title><pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate>"
           "<description>&lt;p&gt;What episode " + std::to_string(i) + " is about, at some length, with "
           "&lt;b&gt;markup&lt;/b&gt; and an &amp;amp; or two.&lt;/p&gt;</description>"
           "<enclosure url=\"http://127.0.0.1:9/e" + std::to_string(i) + ".mp3\" type=\"audio/mpeg\"/></item>";
  return xml + "</channel></rss>";
}

// Set in main: the server before the toolkit starts, the dialog from inside its own modal loop.
FeedServer* g_server = nullptr;
wxDialog* g_dialog = nullptr;

using benchui::RowDrawn;
using benchui::RunPendingEvents;

// The feed's fetch is part of the figure: a longer bound than the others'.
template <typename Done>
bool RunUntil(Done done) {
  return benchui::RunUntil(done, std::chrono::seconds(20));
}

// Each iteration resets untimed: the episode rows are cleared, and the subscription is selected
// and focused, so every timed span starts from the same state. Enter then goes through the list's
// handler as a char-hook event. Timing stops once the episode list has focus on row 0 and that row
// is drawn.
void BM_EnterToFirstEpisodeFocused(benchmark::State& state) {
  auto* subs = dynamic_cast<KeyboardList*>(wxWindow::FindWindowById(IDC_PODCAST_SUBSCRIPTIONS, g_dialog));
  auto* episodes = dynamic_cast<KeyboardList*>(wxWindow::FindWindowById(IDC_PODCAST_EPISODES, g_dialog));
  if (!subs || !episodes) {
    state.SkipWithError("no dialog");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    episodes->ResetRows(0);
    subs->SelectRow(0);
    subs->SetFocus();
    RunUntil([&] { return wxWindow::FindFocus() == subs; });
    state.ResumeTiming();
    wxKeyEvent enter(wxEVT_CHAR_HOOK);
    enter.m_keyCode = WXK_RETURN;
    enter.SetEventObject(subs);
    subs->GetEventHandler()->ProcessEvent(enter);
    if (!RunUntil([&] {
          return wxWindow::FindFocus() == episodes && episodes->GetFocusedRow() == 0 && RowDrawn(episodes, 0);
        }))
      state.SkipWithError("the first row was never focused");
  }
  // Read after the last iteration; it equals kEpisodes only if the whole feed reached the list.
  state.counters["episodes"] = static_cast<double>(episodes->GetRowCount());
  state.counters["goal_ms"] = 500;
}
BENCHMARK(BM_EnterToFirstEpisodeFocused)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_PeerFetchAndParse(benchmark::State& state) {
  for (auto _ : state) {
    std::wstring title;
    std::vector<PodcastEpisode> list;
    if (!FetchAndParseFeed(g_server->Url(), title, list, L"", L"", nullptr) || list.size() != kEpisodes)
      state.SkipWithError("the feed did not read");
  }
}
BENCHMARK(BM_PeerFetchAndParse)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

// Order matters: the executable path points into a fresh folder before the database opens, and the
// subscription is inserted before the dialog is shown, so the dialog lists it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  char folder[] = "/tmp/tb-podcasts-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  desktop::SetExecutablePathForTesting(std::string(folder) + "/tallowbrine");
  if (!Database::Open()) return 1;
  FeedServer server(LongFeed());
  g_server = &server;
  Database::InsertPodcastSubscription(L"Long", server.Url(), L"");

  // Static, so they stay valid for as long as the toolkit runs.
  static int wxArgc = 1;
  static char name[] = "bench-podcasts";
  static char* wxArgv[] = {name, nullptr};
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(wxArgc, wxArgv)) return 1;
  wxTheApp->CallOnInit();
  InstallPodcastsDialog();
  // The figures are taken inside the dialog's own modal loop.
  wxTheApp->CallAfter([] {
    // The last top-level window with the dialog's id wins.
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetId() == IDD_PODCASTS) g_dialog = dynamic_cast<wxDialog*>(w);
    RunUntil([] { return g_dialog && g_dialog->IsShown(); });
    benchmark::RunSpecifiedBenchmarks();
    if (g_dialog) g_dialog->EndModal(wxID_CANCEL);
  });
  // Blocks in the dialog's modal loop; the queued call runs the benchmarks there and ends the loop
  // with EndModal.
  ShowPodcastsDialog(0, 0);
  wxEntryCleanup();
  Database::Close();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  return 0;
}

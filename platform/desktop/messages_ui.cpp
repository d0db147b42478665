// Delivery of posted messages and timer ticks on the user-interface thread.
#include "platform/desktop/messages_ui.h"

#include <wx/event.h>
#include <wx/timer.h>

#include <map>

#include "platform/desktop/messages.h"

namespace {

class MessageEvent : public wxEvent {
 public:
  explicit MessageEvent(wxEventType type) : wxEvent(0, type) {}
  // wxQueueEvent takes the event itself; a copy is only made by wx for
  // events it re-posts, and then the payload stays with the original.
  MessageEvent(const MessageEvent& other) : wxEvent(other) {
    message.msg = other.message.msg;
    message.wParam = other.message.wParam;
    message.lParam = other.message.lParam;
    message.dialog = other.message.dialog;
  }
  wxEvent* Clone() const override { return new MessageEvent(*this); }
  PostedMessage message;
};

wxDEFINE_EVENT(TB_EVT_MAIN_MESSAGE, MessageEvent);

class MessageSink : public wxEvtHandler {
 public:
  MessageSink() {
    Bind(TB_EVT_MAIN_MESSAGE, [](MessageEvent& e) { DeliverMainMessage(std::move(e.message)); });
    Bind(wxEVT_TIMER, [](wxTimerEvent& e) {
      const WPARAM id = static_cast<WPARAM>(e.GetId());
      DeliverMainMessage(PostedMessage{WM_TIMER, id, 0, nullptr});
    });
  }
  std::map<unsigned, wxTimer*> timers;
};

// Created once and never destroyed: a worker may still post while the
// process ends, and the sink must outlive every window.
MessageSink* g_sink = nullptr;

void QueueToSink(PostedMessage&& message) {
  auto* event = new MessageEvent(TB_EVT_MAIN_MESSAGE);
  event->message = std::move(message);
  wxQueueEvent(g_sink, event);
}

void SetTimerOnSink(unsigned id, unsigned milliseconds) {
  wxTimer*& timer = g_sink->timers[id];
  if (!timer) timer = new wxTimer(g_sink, static_cast<int>(id));
  timer->Start(static_cast<int>(milliseconds), wxTIMER_CONTINUOUS);
}

void KillTimerOnSink(unsigned id) {
  auto it = g_sink->timers.find(id);
  if (it != g_sink->timers.end() && it->second) it->second->Stop();
}

}  // namespace

void StartMessageDelivery() {
  if (!g_sink) g_sink = new MessageSink;
  SetPostBackend(&QueueToSink);
  TimerBackend timers;
  timers.set = &SetTimerOnSink;
  timers.kill = &KillTimerOnSink;
  SetTimerBackend(timers);
}

void StopMessageDelivery() {
  SetPostBackend(nullptr);
  SetTimerBackend(TimerBackend{});
  if (!g_sink) return;
  for (auto& [id, timer] : g_sink->timers) {
    if (timer) timer->Stop();
  }
  // Undelivered events still hold their payloads: free them now.
  g_sink->DeletePendingEvents();
}

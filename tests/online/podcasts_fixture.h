// What the Podcasts tests without a window stand on: the speech capture, a
// database beside a program path of its own, default settings, the
// directory and the feeds on one loopback server, and the posts kept for
// the test thread, which delivers them to the test's receiver.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/database.h"
#include "core/settings.h"
#include "core/speech_queue.h"
#include "online/podcasts_dialog.h"
#include "platform/desktop/folders.h"
#include "platform/desktop/messages.h"
#include "platform/net/hosts.h"
#include "tests/online/first_start.h"
#include "tests/support/posted_messages.h"
#include "tests/support/http_server.h"
#include "tests/support/test_env.h"

struct PodcastsFixture : ::testing::Test, testonline::FirstStart {
  testhttp::HttpServer server;
  PodcastsDialogState state;  // the dialog's run the commands act on

  // `extra` runs once the speech queue is up, before the dialog's run opens.
  template <typename Extra>
  void StartPodcasts(const char* name, MessageReceiver receiver, Extra extra) {
    BeginFirstStart(name);
    ASSERT_TRUE(Database::Open());
    ASSERT_TRUE(server.Start());
    net::SetServiceBase(net::Service::ITunesSearch, server.Url(""));
    SetPostBackend(&testposts::Keep);
    SetMainReceiver(receiver);
    InitSpeechQueue();
    extra();
    state = OpenPodcastsDialogState();
  }
  void TearDown() override {
    ShutdownSpeechQueue();
    SetMainReceiver(nullptr);
    SetPostBackend(nullptr);
    net::SetServiceBase(net::Service::ITunesSearch, "");
    Database::Close();
    desktop::SetExecutablePathForTesting("");
    state = PodcastsDialogState{};
  }

  // What was said since the last call.
  std::string Said() {
    testposts::DeliverAll();
    return spoken.Fresh();
  }
  std::string Url(const std::string& path) const { return server.Url(path); }
  // The server without the closing "/", for "<base>/e1.mp3".
  std::string Base() const {
    std::string base = server.Url("/");
    base.pop_back();
    return base;
  }
};

// Seek units: what is usable, cycling both ways without wrapping, the
// chapter unit, and what the seek keys do with units counting entries.
#include "player/seek_units.h"

#include <gtest/gtest.h>

#include "core/player_state.h"
#include "core/settings.h"
#include "player/chapters.h"
#include "tests/support/posted_messages.h"

namespace {

class SeekUnits : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings.Movement = MovementSettings{};
    Settings.Movement.SeekUnits.fill(false);
    Playlist = {L"/music/a.ogg"};
    SetChapters({});
    ReloadChapters(0);
  }
  void TearDown() override {
    Settings.Movement = MovementSettings{};
    Playlist.clear();
    SetChapters({});
    ReloadChapters(0);
  }
  static void Enable(std::initializer_list<int> units) {
    for (int u : units) Settings.Movement.SeekUnits[static_cast<std::size_t>(u)] = true;
  }
  // Cycles and returns the label spoken.
  std::string Cycle(int direction) {
    CycleSeekUnit(direction);
    return speech_.Said();
  }
  testposts::SpeechCapture speech_;
};

TEST_F(SeekUnits, TableKeepsItsOptionsIdsAndAmounts) {
  EXPECT_EQ(kSeekUnits[7].options_id, 545);
  EXPECT_EQ(kSeekUnits[8].options_id, 546);
  EXPECT_EQ(kSeekUnits[8].amount, 3600);
  EXPECT_TRUE(kSeekUnits[10].counts_entries);
  EXPECT_STREQ(SeekUnitLabel(12), "1 chapter");
  EXPECT_EQ(SeekUnitLabel(13), nullptr);
}

TEST_F(SeekUnits, PeriodMovesToTheNextUsableUnitAndStopsAtTheEnd) {
  Enable({0, 1, 4});
  Settings.Movement.CurrentSeek = 1;
  EXPECT_EQ(Cycle(+1), "! 1 minute\n");
  EXPECT_EQ(Cycle(+1), "! 1 minute\n");  // no wrap: said again
  EXPECT_EQ(Settings.Movement.CurrentSeek, 4);
  EXPECT_EQ(Cycle(-1), "! 5 seconds\n");
  EXPECT_EQ(Cycle(-1), "! 1 second\n");
  EXPECT_EQ(Cycle(-1), "! 1 second\n");
  EXPECT_EQ(Settings.Movement.CurrentSeek, 0);
}

TEST_F(SeekUnits, UnitsCountingEntriesNeedTwoEntries) {
  Enable({1, 9});
  Settings.Movement.CurrentSeek = 1;
  EXPECT_FALSE(IsSeekUnitUsable(9));
  EXPECT_EQ(Cycle(+1), "! 5 seconds\n");  // the only usable unit
  EXPECT_EQ(Settings.Movement.CurrentSeek, 1);
  Playlist.push_back(L"/music/b.ogg");
  EXPECT_EQ(Cycle(+1), "! 1 track\n");
  EXPECT_EQ(Settings.Movement.CurrentSeek, 9);
}

TEST_F(SeekUnits, NothingUsableFallsBackToFiveSeconds) {
  Settings.Movement.CurrentSeek = 7;
  EXPECT_EQ(Cycle(-1), "! 5 seconds\n");
  EXPECT_EQ(Settings.Movement.CurrentSeek, 1);
}

TEST_F(SeekUnits, ChapterUnitIsUsableOnlyWithChapters) {
  Enable({8});
  Settings.Movement.CurrentSeek = 8;
  EXPECT_EQ(Cycle(+1), "! 1 hour\n");
  SetChapters({{0, L"One"}, {60, L"Two"}});
  EXPECT_EQ(Cycle(+1), "! 1 chapter\n");
  EXPECT_EQ(Settings.Movement.CurrentSeek, 12);
  EXPECT_EQ(SeekActionFor(+1).kind, SeekAction::Chapter);
  EXPECT_EQ(GetSeekAmount(), 5.0);
  Settings.Movement.ChapterSeek = false;
  EXPECT_FALSE(IsSeekUnitUsable(12));

  // The item changed and has none: Left and Right do nothing, and the next
  // comma moves off the unit to a usable one.
  Settings.Movement.ChapterSeek = true;
  SetChapters({});
  EXPECT_EQ(SeekActionFor(+1).kind, SeekAction::None);
  EXPECT_EQ(Cycle(-1), "! 1 hour\n");
}

TEST_F(SeekUnits, CurrentUnitNotUsableStartsFromTheFirstUsable) {
  const bool usable[13] = {false, false, true, false, false, true, false, false, false, false, false, false, true};
  int spoken = -1;
  EXPECT_EQ(CycleSeekUnitIndex(9, usable, +1, &spoken), 5);
  EXPECT_EQ(spoken, 5);
  EXPECT_EQ(CycleSeekUnitIndex(40, usable, -1, &spoken), 2);  // from 2, nothing before it
  EXPECT_EQ(spoken, 2);
  EXPECT_EQ(CycleSeekUnitIndex(5, usable, +1, &spoken), 12);
}

TEST_F(SeekUnits, SeekKeysByUnit) {
  Enable({3, 10});
  struct Case {
    int current;
    std::size_t entries;
    int direction;
    SeekAction::Kind kind;
    double amount;
  } cases[] = {
      {3, 1, -1, SeekAction::Seconds, -30},
      {10, 3, +1, SeekAction::Tracks, 5},
      {10, 3, -1, SeekAction::Tracks, -5},
      {10, 1, +1, SeekAction::Seconds, 30},  // one entry: the first enabled time unit
      {0, 1, +1, SeekAction::Seconds, 1},    // a unit that is off still seeks by its amount
      {99, 1, +1, SeekAction::Seconds, 5},
  };
  for (const Case& c : cases) {
    Settings.Movement.CurrentSeek = c.current;
    Playlist.assign(c.entries, L"/music/x.ogg");
    const SeekAction a = SeekActionFor(c.direction);
    EXPECT_EQ(a.kind, c.kind) << c.current << " " << c.entries;
    EXPECT_EQ(a.amount, c.amount) << c.current << " " << c.entries;
  }
  // A unit counting entries with one entry and no time unit enabled: nothing.
  Settings.Movement.SeekUnits.fill(false);
  Settings.Movement.CurrentSeek = 10;
  Playlist.assign(1, L"/music/x.ogg");
  EXPECT_EQ(SeekActionFor(+1).kind, SeekAction::None);
}

TEST_F(SeekUnits, SpeakSeekUnitSaysTheCurrentLabel) {
  Settings.Movement.CurrentSeek = 12;
  SpeakSeekUnit();
  EXPECT_EQ(speech_.Said(), "! 1 chapter\n");
  Settings.Movement.CurrentSeek = 13;
  SpeakSeekUnit();
  EXPECT_EQ(speech_.Said(), "");
}

}  // namespace

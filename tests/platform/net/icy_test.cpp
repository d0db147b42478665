#include "platform/net/icy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/http_server.h"

namespace {

using namespace std::string_literals;

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

struct Outcome {
  std::string audio;
  std::vector<std::string> titles;
  std::string last;
  uint64_t blocks = 0;
};

// Feeds body in pieces of `piece` bytes (0 = all at once), in place when asked.
Outcome Deinterleave(const std::string& body, uint32_t metaint, size_t piece, bool inPlace = false) {
  Outcome o;
  net::IcyDeinterleaver icy(metaint, [&](const std::string& text) { o.titles.push_back(text); });
  const size_t step = piece ? piece : body.size();
  for (size_t pos = 0; pos < body.size(); pos += step) {
    std::string part = body.substr(pos, step);
    if (inPlace) {
      const size_t n = icy.Feed(part.data(), part.size(), part.data());
      o.audio.append(part.data(), n);
    } else {
      icy.Feed(part, o.audio);
    }
  }
  o.last = icy.MetaText();
  o.blocks = icy.MetaBlocks();
  return o;
}

TEST(IcyDeinterleaver, RemovesBlocksWhateverTheReadSizes) {
  // Titles change, a block says "no change", a title repeats, then more empty blocks.
  const std::vector<std::string> texts = {"StreamTitle='Band - One';", "", "StreamTitle='Band - One';",
                                          "StreamTitle='Other - Two';StreamUrl='';"};
  const std::vector<std::string> expected = {texts[0], texts[2], texts[3]};
  struct Case {
    uint32_t metaint;
    size_t audioBytes;
  };
  for (const Case c : {Case{1, 9}, Case{2, 40}, Case{16, 300}, Case{100, 2000}, Case{8192, 70000}}) {
    const std::string audio = RandomBytes(c.audioBytes, c.metaint);
    const std::string body = testhttp::BuildIcyBody(audio, c.metaint, texts);
    for (size_t piece : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, size_t{4097}, size_t{0}}) {
      for (bool inPlace : {false, true}) {
        SCOPED_TRACE("metaint " + std::to_string(c.metaint) + " piece " + std::to_string(piece) +
                     (inPlace ? " in place" : ""));
        const Outcome o = Deinterleave(body, c.metaint, piece, inPlace);
        EXPECT_EQ(o.audio, audio);
        EXPECT_EQ(o.blocks, c.audioBytes / c.metaint);
        const size_t blocksWithText = std::min<size_t>(o.blocks, texts.size());
        std::vector<std::string> want;
        for (size_t k = 0; k < blocksWithText; ++k)
          if (!texts[k].empty()) want.push_back(texts[k]);
        EXPECT_EQ(o.titles, want);
        EXPECT_EQ(o.last, want.empty() ? "" : want.back());
        if (c.metaint >= 16) {
          EXPECT_EQ(o.titles, expected);
        }
      }
    }
  }
}

TEST(IcyDeinterleaver, BlockTextLimitsAndPadding) {
  const std::string audio(64, 'a');
  struct Case {
    const char* name;
    std::string block;       // written after the first 32 audio bytes
    std::vector<std::string> titles;
  };
  const std::string full(4080, 'x');  // the largest block, no NUL at all
  std::string nulInside = std::string("StreamTitle='A';") + '\0' + "junk after the NUL";
  nulInside.resize(48, '\0');
  const std::vector<Case> cases = {
      {"largest block", std::string(1, '\xFF') + full, {full}},
      {"text ends at first NUL", std::string(1, '\x03') + nulInside, {"StreamTitle='A';"}},
      {"only padding", std::string(1, '\x02') + std::string(32, '\0'), {}},
      {"zero length", std::string(1, '\0'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = audio.substr(0, 32) + c.block + audio.substr(32);
    for (size_t piece : {size_t{1}, size_t{5}, size_t{0}}) {
      std::vector<std::string> titles;
      net::IcyDeinterleaver icy(32, [&](const std::string& t) { titles.push_back(t); });
      std::string out;
      for (size_t pos = 0; pos < body.size(); pos += piece ? piece : body.size()) icy.Feed(body.substr(pos, piece ? piece : body.size()), out);
      EXPECT_EQ(out, audio);
      EXPECT_EQ(titles, c.titles);
      EXPECT_EQ(icy.HasMeta(), !c.titles.empty());
      EXPECT_LE(icy.MetaText().size(), net::kIcyMaxMetaBytes);
      EXPECT_EQ(icy.MetaText().c_str()[icy.MetaText().size()], '\0');
      EXPECT_EQ(icy.MetaBlocks(), 1u);
    }
  }
}

TEST(IcyDeinterleaver, EmptyBlocksKeepTheLastTitle) {
  const std::string audio(40, 'z');
  const std::string body = testhttp::BuildIcyBody(audio, 10, {"StreamTitle='Kept';", "", ""});
  const Outcome o = Deinterleave(body, 10, 3);
  EXPECT_EQ(o.audio, audio);
  EXPECT_EQ(o.titles, std::vector<std::string>{"StreamTitle='Kept';"});
  EXPECT_EQ(o.last, "StreamTitle='Kept';");
  EXPECT_EQ(o.blocks, 4u);
}

TEST(IcyDeinterleaver, StreamEndingInsideABlockFiresNothing) {
  std::string body = std::string(8, 'a') + testhttp::IcyBlock("StreamTitle='Cut short';");
  body.resize(8 + 1 + 10);  // the text stops halfway
  const Outcome o = Deinterleave(body, 8, 4);
  EXPECT_EQ(o.audio, std::string(8, 'a'));
  EXPECT_TRUE(o.titles.empty());
  EXPECT_EQ(o.last, "");
  EXPECT_EQ(o.blocks, 0u);
}

TEST(IcyDeinterleaver, NoMetaintPassesEverythingThrough) {
  const std::string body = RandomBytes(1000, 7);
  for (uint32_t metaint : {0u, net::kIcyMaxMetaint + 1}) {
    const Outcome o = Deinterleave(body, metaint, 33);
    EXPECT_EQ(o.audio, body);
    EXPECT_TRUE(o.titles.empty());
  }
}

TEST(IcyHeaders, MetaintAndHeaderList) {
  // Values nobody sends are lies; "0" and an empty value just mean no metadata.
  struct Case {
    const char* value;
    uint32_t want;
    bool bad;
  };
  for (const Case c : {Case{"8192", 8192, false}, Case{" 16000 ", 16000, false}, Case{"1", 1, false},
                       Case{"1048576", 1048576, false}, Case{"", 0, false}, Case{"0", 0, false},
                       Case{"abc", 0, true}, Case{"-1", 0, true}, Case{"8192x", 0, true}, Case{"1048577", 0, true},
                       Case{"16777216", 0, true}, Case{"99999999999", 0, true}}) {
    net::HttpHead head;
    head.headers = {"icy-name: Radio", std::string("icy-metaint:") + c.value};
    EXPECT_EQ(net::IcyMetaint(head), c.want) << c.value;
    EXPECT_EQ(net::HasBadIcyMetaint(head), c.bad) << c.value;
  }
  net::HttpHead head;
  head.statusLine = "ICY 200 OK";
  head.headers = {"icy-name: Radio One", "icy-br:128"};
  EXPECT_TRUE(net::IsIcyResponse(head));
  EXPECT_EQ(net::IcyMetaint(head), 0u);
  EXPECT_FALSE(net::HasBadIcyMetaint(head));
  EXPECT_EQ(net::HeaderListBlock(head), "ICY 200 OK\0icy-name: Radio One\0icy-br:128\0\0"s);
  net::HttpHead plain;
  plain.statusLine = "HTTP/1.1 200 OK";
  plain.headers = {"Content-Type: audio/mpeg"};
  EXPECT_FALSE(net::IsIcyResponse(plain));
}

}  // namespace

// The header lines of a redirect chain to an ICY server, one line a call as
// the transfer gets them: the last head alone is kept, folded lines joined,
// and a continuation line of blanks only adds nothing (it once threw).
TEST(HeaderLines, LastHeadFoldsAndBlankContinuations) {
  net::HttpHead head;
  const char* lines[] = {"HTTP/1.1 302 Found\r\n", "Location: http://s/live\r\n", "\r\n",
                         "ICY 200 OK\r\n",         "icy-name: Radio\r\n",        " \t\r\n",
                         "\tOne\r\n",              "icy-metaint: 8192\r\n",      "\r\n"};
  std::vector<net::HeaderLine> kinds;
  for (const char* line : lines) kinds.push_back(net::AddHeaderLine(head, line));
  EXPECT_EQ(kinds[0], net::HeaderLine::Status);
  EXPECT_EQ(kinds[2], net::HeaderLine::End);
  EXPECT_EQ(kinds[3], net::HeaderLine::Status);
  EXPECT_EQ(head.statusLine, "ICY 200 OK");
  EXPECT_EQ(head.Header("Location"), "");
  EXPECT_EQ(head.Header("icy-name"), "Radio  One");
  EXPECT_EQ(net::IcyMetaint(head), 8192u);
  EXPECT_TRUE(net::IsIcyResponse(head));
  EXPECT_EQ(net::ContentRangeStart("bytes 100-199/1000"), 100u);
  EXPECT_EQ(net::ContentRangeStart("bytes x-1"), 0u);
}

// History rings, their minute and hour means under an injected clock (steps included), and the XML and
// CSV documents written from them. Every document is checked with a real XML parser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "dashboard_common.h"
#include "testutil.h"

using namespace usagemond;
using usagemond_test::count_of;
using usagemond_test::slurp;
using usagemond_test::xml_well_formed;

namespace {

time_t g_now = 0;
time_t fake_clock() { return g_now; }

struct sample {
  int64_t time;
  uint64_t a, b;
};
using hist = history<sample, 120>;

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    set_clock_source(fake_clock);
    set_publish_hook(usagemond_test::xml_watch::on_publish);
    g_now = 1766290000;
    char tmpl[] = "/tmp/usagemond-history-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    set_publish_hook(nullptr);
    EXPECT_EQ(usagemond_test::xml_watch::failures, "");
    set_clock_source(nullptr);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  doc_set docs(int window) {
    fmt_tmp_ = dir_ + "/doc_%s_tmp.xml";
    fmt_final_ = dir_ + "/doc_%s_0.xml";
    fmt_link_ = dir_ + "/www_doc_%s_0.xml";
    return doc_set{"dashboard_test", fmt_tmp_.c_str(), fmt_final_.c_str(), fmt_link_.c_str(), window};
  }
  std::string final_path(const char* res) { return dir_ + "/doc_" + res + "_0.xml"; }
  // Writes one resolution with the items "<a>..</a><b>..</b>" and returns its text after checking it.
  std::string publish_res(const hist& h, int res, int window) {
    doc_set d = docs(window);
    EXPECT_EQ(publish(h, res, d, 0, no_head,
                      [](int fd, const sample& s) {
                        dh_printf(fd, "    <a>%llu</a>\n", static_cast<unsigned long long>(s.a));
                        dh_printf(fd, "    <b>%llu</b>\n", static_cast<unsigned long long>(s.b));
                      }),
              1);
    std::string path = final_path(kResName[res]);
    std::string why;
    EXPECT_TRUE(xml_well_formed(path, &why)) << path << ": " << why;
    return slurp(path);
  }
  // One per-second step at the current fake time; the k-th step's counters are 100 k and 7 k.
  int step(hist& h, bool view = false) {
    ++k_;
    sample s{g_now, k_ * 100, k_ * 7};
    return history_step(
        h, s, view, step_names{"dashboard_test", "loop_test"}, [] { return counter_mean<sample>{}; },
        [&](int res) { publish_res(h, res, 60); });
  }
  std::string dir_, fmt_tmp_, fmt_final_, fmt_link_;
  uint64_t k_ = 0;
};

TEST_F(History, RingHoldsOneLessThanItsSlots) {
  static hist h;
  history_reset(h, g_now);
  auto& r = h.res[kSec];
  for (int i = 1; i <= 119; ++i) ring_push(r, sample{i, 0, 0});
  EXPECT_EQ(r.count(), 119);
  EXPECT_EQ(r.at(0).time, 1);
  ring_push(r, sample{120, 0, 0});
  EXPECT_EQ(r.count(), 119);
  EXPECT_EQ(r.at(0).time, 2);  // the oldest was dropped
  EXPECT_EQ(r.newest().time, 120);
  for (int i = 121; i <= 400; ++i) ring_push(r, sample{i, 0, 0});
  EXPECT_EQ(r.count(), 119);
  EXPECT_EQ(r.at(0).time, 282);
}

TEST_F(History, EmptyDocumentIsHeaderAndListOnlyAndIsLinkedOnce) {
  static hist h;
  history_reset(h, g_now);
  EXPECT_EQ(publish_res(h, kSec, 60), "<?xml version=\"1.0\" ?>\n<datalist>\n</datalist>\n");
  char target[256] = {};
  std::string link = dir_ + "/www_doc_sec_0.xml";
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), final_path("sec"));
  // The temporary file is gone: it became the final one.
  EXPECT_NE(::access((dir_ + "/doc_sec_tmp.xml").c_str(), F_OK), 0);
}

TEST_F(History, WindowListsTheNewestSamplesOldestFirstInMilliseconds) {
  static hist h;
  struct Case {
    int pushed, window, listed;
    int64_t first;
  } cases[] = {{30, 60, 30, 1766290001}, {119, 72, 72, 1766290048}, {0, 72, 0, 0}, {60, 60, 60, 1766290001}};
  for (const Case& c : cases) {
    history_reset(h, g_now);
    for (int i = 1; i <= c.pushed; ++i)
      ring_push(h.res[kSec], sample{1766290000 + i, static_cast<uint64_t>(i), 0});
    std::string doc = publish_res(h, kSec, c.window);
    EXPECT_EQ(count_of(doc, "<time>"), c.listed) << c.pushed;
    if (c.listed > 0) {
      std::string first = "<time>" + std::to_string(c.first) + "000</time>";
      EXPECT_EQ(doc.find("<time>"), doc.find(first)) << doc.substr(0, 120);
      EXPECT_NE(doc.find("    <time>1766290" + std::to_string(c.pushed + 1000).substr(1) + "000</time>\n"),
                std::string::npos);
    }
  }
}

TEST_F(History, MinuteIsTheMeanOfTheCumulativeCountersOfItsSeconds) {
  static hist h;
  const int64_t start = g_now;
  history_reset(h, start);
  for (int i = 1; i < 60; ++i) {
    g_now = start + i;
    EXPECT_EQ(step(h), 1);
  }
  EXPECT_EQ(h.res[kMin].count(), 0);
  g_now = start + 60;
  EXPECT_EQ(step(h), 1);
  ASSERT_EQ(h.res[kMin].count(), 1);
  // Seconds 1..60: a = 100 * t, mean 100 * 30.5 = 3050; b = 7 * t, mean 213.5 truncated to 213.
  EXPECT_EQ(h.res[kMin].at(0).a, 3050u);
  EXPECT_EQ(h.res[kMin].at(0).b, 213u);
  EXPECT_EQ(h.res[kMin].at(0).time, start + 60);
  EXPECT_EQ(h.res[kMin].last_agg_index, h.res[kSec].tail);
  // The next minute averages only the seconds after it: 61..120, mean 9050.
  for (int i = 61; i <= 120; ++i) {
    g_now = start + i;
    step(h);
  }
  ASSERT_EQ(h.res[kMin].count(), 2);
  EXPECT_EQ(h.res[kMin].at(1).a, 9050u);
  EXPECT_EQ(h.res[kHour].count(), 0);
}

TEST_F(History, HourAfterAnHourOfMinutesAndTheHourDocumentAlwaysWritten) {
  static hist h;
  const int64_t start = g_now;
  history_reset(h, start);
  for (int i = 1; i <= 3600; ++i) {
    g_now = start + i;
    step(h, false);
  }
  ASSERT_EQ(h.res[kMin].count(), 60);
  ASSERT_EQ(h.res[kHour].count(), 1);
  // Minute k's mean is 100 * (60k - 29.5); the hour's mean of the 60 minutes is 100 * 1800.5.
  EXPECT_EQ(h.res[kHour].at(0).a, 180050u);
  // Nobody viewed: no per-second or per-minute document, but the hour's is there.
  EXPECT_NE(::access(final_path("sec").c_str(), F_OK), 0);
  EXPECT_NE(::access(final_path("min").c_str(), F_OK), 0);
  std::string doc = slurp(final_path("hour"));
  EXPECT_EQ(count_of(doc, "<time>"), 1);
  EXPECT_NE(doc.find("<a>180050</a>"), std::string::npos);
}

TEST_F(History, ClockStepsForceOrHoldAggregates) {
  static hist h;
  struct Case {
    int seconds_before;  // steps taken before the clock moves
    int64_t step;        // how far it moves
    int minutes, hours;  // aggregates right after the step's sample
  } cases[] = {
      // Ten seconds after start the clock moves; the minute compares with start, the hour likewise.
      {10, -70, 1, 0},                       // a minute before start forces the minute at once
      {10, -69, 0, 0},                       // less does not
      {10, +30, 0, 0},                       // nor a forward step under a minute
      {10, -1810, 1, 1},                     // half an hour before start forces the hour with that minute
      {10, -1809, 1, 0}, {10, +3590, 1, 1},  // an hour forward: both at once
      {10, +3589, 1, 0},
  };
  for (const Case& c : cases) {
    const int64_t start = 1766290000;
    g_now = start;
    k_ = 0;
    history_reset(h, start);
    for (int i = 1; i <= c.seconds_before; ++i) {
      g_now = start + i;
      step(h);
    }
    g_now += c.step;
    step(h);
    EXPECT_EQ(h.res[kMin].count(), c.minutes) << c.step;
    EXPECT_EQ(h.res[kHour].count(), c.hours) << c.step;
    if (c.minutes == 1) {
      EXPECT_EQ(h.res[kMin].at(0).time, g_now) << c.step;  // stamped by the clock after averaging
      // The mean covers the eleven samples pushed since start, the stepped one included: 100 * 66 / 11.
      EXPECT_EQ(h.res[kMin].at(0).a, 600u) << c.step;
    }
  }
}

TEST_F(History, ViewedStepsPublishSecondAndMinute) {
  static hist h;
  const int64_t start = g_now;
  history_reset(h, start);
  for (int i = 1; i <= 60; ++i) {
    g_now = start + i;
    step(h, true);
  }
  std::string sec = slurp(final_path("sec"));
  EXPECT_EQ(count_of(sec, "<time>"), 60);
  EXPECT_NE(sec.find("    <time>1766290060000</time>\n    <a>6000</a>\n    <b>420</b>\n"), std::string::npos);
  std::string min = slurp(final_path("min"));
  EXPECT_EQ(count_of(min, "<time>"), 1);
  EXPECT_NE(min.find("<a>3050</a>"), std::string::npos);
}

TEST_F(History, SignedAndNarrowMeans) {
  struct sig {
    int64_t time;
    int32_t v[2];
  };
  static history<sig, 120> h;
  history_reset(h, 0);
  for (int i = 0; i < 3; ++i) ring_push(h.res[kSec], sig{i, {-(i + 1), i == 2 ? 10 : 0}});
  int_mean<sig> m;
  sig out;
  ASSERT_TRUE(ring_mean(h.res[kSec], h.res[kMin], m, out));
  EXPECT_EQ(out.v[0], -2);  // (-1 -2 -3) / 3
  EXPECT_EQ(out.v[1], 3);   // 10 / 3 truncated
  // Nothing appended since the last aggregate: no mean.
  h.res[kMin].last_agg_index = h.res[kSec].tail;
  int_mean<sig> m2;
  EXPECT_FALSE(ring_mean(h.res[kSec], h.res[kMin], m2, out));
}

TEST_F(History, LinesLongerThanTheLineBufferAreDropped) {
  std::string path = dir_ + "/lines";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::string fits(383, 'x'), too_long(384, 'y');
  EXPECT_EQ(dh_printf(fd, "%s", fits.c_str()), 383);
  EXPECT_EQ(dh_printf(fd, "%s", too_long.c_str()), -1);
  ::close(fd);
  EXPECT_EQ(slurp(path), fits);
  EXPECT_EQ(dh_printf(-1, "x"), -1);
}

TEST_F(History, TextIsEscapedForXml) {
  char out[64];
  xml_escape("a<b>&\"c'\x01", out, sizeof out);
  EXPECT_STREQ(out, "a&lt;b&gt;&amp;&quot;c&apos;");
  xml_escape("&&&&", out, 12);  // cut at a whole entity
  EXPECT_STREQ(out, "&amp;&amp;");
}

// Every byte from 0x01 to 0x1F in a name (a bond's display name or a device name may hold any of them):
// the document it is written into stays well-formed XML. Tab is the only one kept; XML 1.0 text can hold
// no other below 0x20 but line ends, which would break the document's one element per line.
TEST_F(History, ControlBytesInANameKeepTheDocumentWellFormed) {
  const std::string path = dir_ + "/name.xml";
  for (int b = 0x01; b <= 0x1F; ++b) {
    SCOPED_TRACE(b);
    const std::string name = std::string("Bond ") + static_cast<char>(b) + "<A>";
    char out[64];
    xml_escape(name.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), b == '\t' ? "Bond \t&lt;A&gt;" : "Bond &lt;A&gt;");
    usagemond_test::spit(path, "<?xml version=\"1.0\" ?>\n<datalist>\n    <namemap_bond>" + std::string(out) +
                                   "</namemap_bond>\n</datalist>\n");
    std::string why;
    EXPECT_TRUE(xml_well_formed(path, &why)) << why;
  }
}

}  // namespace

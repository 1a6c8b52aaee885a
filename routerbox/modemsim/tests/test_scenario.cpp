// Reading scenario files: durations, escapes, blocks, layering over a default, includes, errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qmi.h"
#include "scenario.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Checks the scenario reader, from single values up to whole files on disk. Many tests go through
// parse, which loads a string under the name test.scn on top of a base taken by value, so the
// caller's base stays unchanged and layering shows by parsing twice. Tests of include and qmi
// lines write real files into a temporary directory and pass a resolver that joins the argument to
// the including file's directory. Text that is refused comes back as a ScenarioError whose message
// starts with file name and line.
Scenario parse(std::string_view text, Scenario base = {}) {
  load_scenario_text(text, "test.scn", base, nullptr);
  return base;
}

TEST(ScenarioDuration, Forms) {
  struct Case {
    const char* text;
    // An empty optional means the text is refused. A number without a unit counts as milliseconds,
    // so "250" gives 250ms, while a unit without a number, an unknown unit, a minus sign or a
    // second point gives nothing.
    std::optional<Duration> want;
  } cases[] = {
      {"50ms", 50ms}, {"2s", 2000ms}, {"1.5s", 1500ms}, {"250", 250ms}, {"1m", 60000ms}, {"0", 0ms},
      {"", {}},       {"ms", {}},     {"5h", {}},       {"-1s", {}},    {"1.2.3s", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_duration(c.text), c.want) << c.text;
}

TEST(ScenarioEscapes, Forms) {
  struct Case {
    const char* text;
    // Empty again means refused: \x wants two hex digits, so \x4 fails, and so do an unknown
    // letter and a lone backslash at the end.
    std::optional<std::string> want;
  } cases[] = {
      {"plain", "plain"}, {"a\\r\\nb", "a\r\nb"}, {"\\x1a", "\x1a"}, {"\\z\\e", "\x1a\x1b"},
      {"q\\\"q", "q\"q"}, {"back\\\\", "back\\"}, {"\\x4", {}},      {"end\\", {}},
      {"\\q", {}},        {"\\xZZ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape(c.text), c.want) << c.text;
}

TEST(ScenarioParse, AnswerBlockKeepsEveryPart) {
  // The raw literal keeps backslashes as typed, so the \r\n of the raw step reaches the parser as
  // an escape and becomes bytes there.
  Scenario s = parse(R"(
# comment
echo off
sim pin
pin 4321
puk 87654321
cfun 4
answer AT+CGMM
  delay 2s
  split 3 50ms
  reply EC25
  raw \r\nOK\r\n
  set echo=on
  urc 1s +CREG: 1
  times 2
end
noanswer AT+HANG*
urc every 5s +CSQ: 20,99
port gnss
urc start $GPGGA,,,,
flood at 1s 3 line {n}
)");
  EXPECT_EQ(s.echo, false);
  EXPECT_EQ(s.sim, SimState::pin);
  EXPECT_EQ(s.pin, "4321");
  EXPECT_EQ(s.puk, "87654321");
  EXPECT_EQ(s.cfun, 4);
  ASSERT_EQ(s.rules.size(), 2u);
  const Rule& r = s.rules[0];
  EXPECT_EQ(r.pattern, "AT+CGMM");
  EXPECT_FALSE(r.prefix);
  // No port line precedes the rule, so it gets the scope "at"; the later port gnss does not reach
  // back to it.
  EXPECT_EQ(r.scope, "at");
  EXPECT_EQ(r.delay, 2000ms);
  EXPECT_EQ(r.split_parts, 3u);
  EXPECT_EQ(r.split_gap, 50ms);
  EXPECT_EQ(r.times, 2);
  ASSERT_EQ(r.steps.size(), 2u);
  EXPECT_EQ(r.steps[0].kind, Step::Kind::reply);
  EXPECT_EQ(r.steps[0].text, "EC25");
  EXPECT_EQ(r.steps[1].kind, Step::Kind::raw);
  EXPECT_EQ(r.steps[1].text, "\r\nOK\r\n");
  ASSERT_EQ(r.settings.size(), 1u);
  EXPECT_EQ(r.settings[0].key, "echo");
  EXPECT_EQ(r.settings[0].value, "on");
  ASSERT_EQ(r.urcs.size(), 1u);
  EXPECT_EQ(r.urcs[0].after, 1000ms);
  EXPECT_EQ(r.urcs[0].text, "+CREG: 1");
  const Rule& n = s.rules[1];
  // The closing * is taken off the pattern and kept as the prefix flag.
  EXPECT_EQ(n.pattern, "AT+HANG");
  EXPECT_TRUE(n.prefix);
  EXPECT_TRUE(n.silent);
  ASSERT_EQ(s.timed.size(), 3u);
  EXPECT_EQ(s.timed[0].when, Timed::When::every);
  EXPECT_EQ(s.timed[0].time, 5000ms);
  EXPECT_EQ(s.timed[0].scope, "at");
  EXPECT_EQ(s.timed[1].when, Timed::When::start);
  // A port line holds for what follows it: the urc before it stays on "at", this one moves to
  // "gnss".
  EXPECT_EQ(s.timed[1].scope, "gnss");
  EXPECT_EQ(s.timed[1].text, "$GPGGA,,,,");
  EXPECT_EQ(s.timed[2].when, Timed::When::at);
  EXPECT_EQ(s.timed[2].count, 3u);
  // Parsing leaves {n} as it is; the number belongs to each line sent, not to the stored text.
  EXPECT_EQ(s.timed[2].text, "line {n}");
}

TEST(ScenarioParse, SimStatesInWords) {
  struct Case {
    const char* line;
    SimState want;
  } cases[] = {
      {"state pin=wanted", SimState::pin}, {"state pin=accepted", SimState::ready},
      {"state puk=wanted", SimState::puk}, {"state sim=absent", SimState::absent},
      {"sim puk", SimState::puk},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(std::string(c.line) + "\n").sim, c.want) << c.line;
  // A value other than the state words is the code itself, so this sets pin and leaves the SIM
  // state unset.
  Scenario code = parse("state pin=0000\n");
  EXPECT_EQ(code.pin, "0000");
  EXPECT_FALSE(code.sim.has_value());
  // Inside a block the wording is reduced to sim=pin while parsing, so the stored setting has the
  // same form as a plain set sim=pin.
  Scenario in_block = parse("answer AT+LOCK\n set pin=wanted\nend\n");
  ASSERT_EQ(in_block.rules[0].settings.size(), 1u);
  EXPECT_EQ(in_block.rules[0].settings[0].key, "sim");
  EXPECT_EQ(in_block.rules[0].settings[0].value, "pin");
}

TEST(ScenarioParse, OperatorLine) {
  Scenario s = parse("operator \"Chunghwa Telecom\" 46692 7\noperator none\n");
  std::vector<std::string> kv;
  for (const Setting& i : s.initial) kv.push_back(i.key + "=" + i.value);
  // One operator line becomes up to three settings, and a later line is appended without removing
  // the earlier ones, so the order of the list matters.
  EXPECT_THAT(kv, testing::ElementsAre("operator=Chunghwa Telecom", "plmn=46692", "act=7", "operator=none"));
}

TEST(ScenarioParse, LaterFileLeadsAndOverrides) {
  Scenario base = parse("echo on\npin 1111\nanswer AT+CGMM\n reply OLD\nend\nanswer ATI\n reply I\nend\n");
  Scenario s = parse("pin 2222\nanswer AT+CGMM\n reply NEW\nend\n", base);
  EXPECT_EQ(s.echo, true);   // kept from the base
  EXPECT_EQ(s.pin, "2222");  // replaced
  // The later text's rule goes in front and the base's rule for the same command stays behind it,
  // giving NEW, OLD, ATI. A search from the front therefore meets NEW first.
  ASSERT_EQ(s.rules.size(), 3u);
  EXPECT_EQ(s.rules[0].steps[0].text, "NEW");
  EXPECT_EQ(s.rules[1].steps[0].text, "OLD");
  EXPECT_EQ(s.rules[2].pattern, "ATI");
}

TEST(ScenarioParse, ClearDropsWhatCameBefore) {
  Scenario base = parse("echo off\nanswer ATI\n reply I\nend\nurc start HELLO\n");
  Scenario s = parse("clear\nanswer AT+CGMM\n reply X\nend\n", base);
  // After clear the value is unset, which differs from off: the base's "echo off" is gone, not
  // replaced.
  EXPECT_FALSE(s.echo.has_value());
  ASSERT_EQ(s.rules.size(), 1u);
  EXPECT_EQ(s.rules[0].pattern, "AT+CGMM");
  EXPECT_TRUE(s.timed.empty());
}

TEST(ScenarioParse, IncludeStandsWhereItIsWritten) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/modemsim-scn-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir(tmpl);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is loaded.
  std::ofstream(dir / "part.inc") << "answer AT+A\n reply from-include\nend\nanswer AT+B\n reply B\nend\n";
  std::ofstream(dir / "main.scn") << "answer AT+A\n reply before\nend\ninclude part.inc\n"
                                     "answer AT+B\n reply after\nend\n";
  Scenario s;
  load_scenario((dir / "main.scn").string(), s, [](std::string_view arg, std::string_view including) {
    return (fs::path(including).parent_path() / arg).string();
  });
  // Removed before the checks, so a failing one leaves nothing behind; the rules are already in
  // memory.
  fs::remove_all(dir);
  std::vector<std::string> order;
  for (const Rule& r : s.rules) order.push_back(r.pattern + "=" + r.steps[0].text);
  // Within one load the rules keep the order of writing, with the included ones in the place of
  // the include line. Only a separate load on top of a base goes in front.
  EXPECT_THAT(order, testing::ElementsAre("AT+A=before", "AT+A=from-include", "AT+B=B", "AT+B=after"));
}

// `qmi FILE` names the QMI answers of the scenario's network beside the file that says so; the last
// one read wins and `clear` forgets it.
TEST(ScenarioParse, QmiLineNamesAFileBesideIt) {
  char tmpl[] = "/tmp/modemsim-scn-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir(tmpl);
  fs::create_directory(dir / "net");
  std::ofstream(dir / "net" / "cell.inc") << "qmi cell.qmi\n";
  std::ofstream(dir / "main.scn") << "qmi first.qmi\ninclude net/cell.inc\n";
  std::ofstream(dir / "cleared.scn") << "include net/cell.inc\nclear\n";
  auto resolve = [](std::string_view arg, std::string_view including) {
    return (fs::path(including).parent_path() / arg).string();
  };
  Scenario s, c;
  load_scenario((dir / "main.scn").string(), s, resolve);
  load_scenario((dir / "cleared.scn").string(), c, resolve);
  fs::remove_all(dir);
  // The path is resolved against net/cell.inc, which holds the line, and not against main.scn. No
  // .qmi file was created, so reading a scenario only records the name.
  EXPECT_EQ(s.qmi, (dir / "net" / "cell.qmi").string());
  EXPECT_EQ(c.qmi, "");
  EXPECT_EQ(parse("echo on\n").qmi, "");
}

TEST(ScenarioParse, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* where;
  } cases[] = {
      {"echo maybe\n", "test.scn:1:"},
      {"\n\nanswer AT\n reply OK\n", "test.scn:4:"},  // block without end
      {"answer AT\n delay soon\nend\n", "test.scn:2:"},
      {"answer AT\n split 0\nend\n", "test.scn:2:"},
      {"bogus line\n", "test.scn:1:"},
      {"answer\nend\n", "test.scn:1:"},
      {"urc sometimes X\n", "test.scn:1:"},
      {"urc every 0ms X\n", "test.scn:1:"},
      {"answer AT\n set colour=red\nend\n", "test.scn:2:"},
      {"sim lost\n", "test.scn:1:"},
      {"operator Unquoted 46692\n", "test.scn:1:"},
      {"operator \"Open 46692\n", "test.scn:1:"},
      {"operator \"X\" 4669\n", "test.scn:1:"},
      {"state csq=strong\n", "test.scn:1:"},
      {"state lac=xyz\n", "test.scn:1:"},
      {"state reset=1s\n", "test.scn:1:"},
      {"answer AT\n set reset=soon\nend\n", "test.scn:2:"},
      {"echo on\nqmi\n", "test.scn:2:"},
      {"qmi default\n", "test.scn:1:"},
  };
  for (const Case& c : cases) {
    try {
      parse(c.text);
      // Records the failure without leaving the test, so the remaining texts are still tried.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ScenarioError& e) {
      EXPECT_THAT(e.what(), testing::StartsWith(c.where)) << c.text;
    }
  }
}

// Every shipped scenario reads without error, and each profile has its default one.
TEST(ScenarioParse, ShippedScenariosRead) {
  auto resolve = [](std::string_view arg, std::string_view including) {
    return (fs::path(including).parent_path() / arg).string();
  };
  for (const auto& e : fs::directory_iterator(MODEMSIM_SCENARIOS)) {
    // Other files in the directory, such as include parts, are read only through the scenarios
    // that name them.
    if (e.path().extension() != ".scn") continue;
    Scenario s;
    EXPECT_NO_THROW(load_scenario(e.path().string(), s, resolve)) << e.path();
    // The QMI answers a scenario names read as well.
    QmiScenario q;
    if (!s.qmi.empty()) {
      EXPECT_NO_THROW(load_qmi_scenario(s.qmi, q)) << s.qmi;
    }
  }
  for (const char* id : {"2c7c-0125", "2c7c-0306", "1199-9071", "1199-9091", "19d2-1432", "19d2-0396",
                         "2c7c-0700", "05c6-9003"}) {
    // A fresh scenario for each profile, because loading adds to what is already there and would
    // inflate the rule count.
    Scenario s;
    load_scenario(std::string(MODEMSIM_SCENARIOS) + "/" + id + ".scn", s, resolve);
    EXPECT_GT(s.rules.size(), 20u) << id;  // its own identity answers plus the shared ones
  }
}

}  // namespace
}  // namespace modemsim

// The readers' parsers, from captured and hand-written inputs: /proc/net/dev, the ifconfig alive list,
// mpstat's summary, access-point records, /proc/stat, /proc/meminfo and the session load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dashboard_netdev.h"

using namespace usagemond;

namespace {

// Two heading lines, as /proc/net/dev starts; the parser passes over two lines whatever they say,
// since "h1" and "h2" serve as well further down.
const char* kHeading =
    "Inter-|   Receive                                                |  Transmit\n"
    " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
    "carrier compressed\n";

// Builds one interface line with sixteen counters: rx lands at index 0, tx at index 8 (kTxBytes),
// with 11 and 22 as the packet counts behind them.
std::string dev_line(const std::string& name, unsigned long long rx, unsigned long long tx) {
  char buf[256];
  // The name is padded to six columns, so "lo" gets four leading blanks that the parser has to
  // strip before names can compare equal.
  std::snprintf(buf, sizeof buf, "%6s: %llu 11 0 0 0 0 0 0 %llu 22 0 0 0 0 0 0\n", name.c_str(), rx, tx);
  return buf;
}

// The eth0 line numbers its lesser counters 1 to 12, so a counter read from the wrong column shows
// up as a wrong value.
TEST(ProcNetDev, KeepsNamesAndTheSixteenCountersInFileOrder) {
  std::string text = std::string(kHeading) +
                     "    lo:    3267      29    0    0    0     0          0         0     3267      29    "
                     "0    0    0     0       0          0\n"
                     "  eth0:137556327 2859    1    2    3     4          5         6   124765    1728    7  "
                     "  8    9    10      11         12\n";
  netdev_entry out[kNetdevMax];
  netdev_parse_result r = parse_proc_net_dev(text, out);
  ASSERT_EQ(r.stored, 2);
  EXPECT_EQ(r.bad_lines, 0);
  EXPECT_STREQ(out[0].name, "lo");
  EXPECT_STREQ(out[1].name, "eth0");
  // A first counter wide enough to touch the colon still belongs to its interface.
  EXPECT_EQ(out[1].counters[kRxBytes], 137556327u);
  EXPECT_EQ(out[1].counters[1], 2859u);
  EXPECT_EQ(out[1].counters[7], 6u);
  EXPECT_EQ(out[1].counters[kTxBytes], 124765u);
  EXPECT_EQ(out[1].counters[15], 12u);
  // The row after the last stored one must have an empty name, so that a reader going by names
  // doesn't take it for an interface.
  EXPECT_EQ(out[2].name[0], '\0');
}

// Lines past the 75th are dropped and reported through overflow, while the rows already stored
// stay intact: row 74 carries 2000 + 74 = 2074.
TEST(ProcNetDev, EightyInterfacesKeepTheFirstSeventyFive) {
  std::string text = kHeading;
  for (int i = 0; i < 80; ++i) text += dev_line("veth" + std::to_string(i), 1000u + i, 2000u + i);
  netdev_entry out[kNetdevMax];
  netdev_parse_result r = parse_proc_net_dev(text, out);
  EXPECT_EQ(r.stored, 75);
  EXPECT_TRUE(r.overflow);
  EXPECT_STREQ(out[74].name, "veth74");
  EXPECT_EQ(out[74].counters[kTxBytes], 2074u);
}

// A bad line is counted and parsing goes on, so one odd line doesn't cost the others: in the last
// case br0 is stored although br1 is bad.
TEST(ProcNetDev, BadLinesAreSkippedAndShortFilesReported) {
  struct Case {
    const char* text;
    int stored, bad;
    // Set when the two headings are not both there; two headings without interfaces make a valid,
    // empty file.
    bool short_file;
  } cases[] = {
      {"only one heading\n", 0, 0, true},
      {"h1\nh2\n", 0, 0, false},
      {"h1\nh2\n  eth0: 1 2 3\n", 0, 1, false},                                      // too few numbers
      {"h1\nh2\n  eth0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n", 0, 1, false},  // too many
      {"h1\nh2\n  eth0: 1 2 3 4 5 6 7 8 x 10 11 12 13 14 15 16\n", 0, 1, false},     // not a number
      {"h1\nh2\nnocolon 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", 0, 1, false},
      {"h1\nh2\n  averyveryverylongname: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", 0, 1, false},
      {"h1\nh2\n br0: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n br1: 1\n", 1, 1, false},
  };
  for (const Case& c : cases) {
    netdev_entry out[kNetdevMax];
    netdev_parse_result r = parse_proc_net_dev(c.text, out);
    EXPECT_EQ(r.stored, c.stored) << c.text;
    EXPECT_EQ(r.bad_lines, c.bad) << c.text;
    EXPECT_EQ(r.short_file, c.short_file) << c.text;
  }
}

// A name with a colon is an alias of an interface and is left out, so six lines give four names. A
// name that is too long is cut here, whereas parse_proc_net_dev rejects its whole line.
TEST(AliveList, AliasesSkippedOverflowBoundedAndLoNeverAlive) {
  char names[kNetdevMax][kIfNameSize];
  alive_parse_result r = parse_alive_names("eth0\neth0:1\nlo\nbr0\nbr0:5\nthisnameiswaytoolong\n", names);
  ASSERT_EQ(r.stored, 4);
  EXPECT_STREQ(names[0], "eth0");
  EXPECT_STREQ(names[1], "lo");
  EXPECT_STREQ(names[2], "br0");
  EXPECT_STREQ(names[3], "thisnameiswayto");  // 15 characters kept
  EXPECT_FALSE(r.overflow);

  std::string many;
  for (int i = 0; i < 80; ++i) many += "ra" + std::to_string(i) + "\n";
  r = parse_alive_names(many, names);
  EXPECT_EQ(r.stored, 75);
  EXPECT_TRUE(r.overflow);

  // "lo" is never alive, even when the list holds it; names match whole.
  parse_alive_names("lo\nbr10\neth1.100\n", netdev.alive);
  // The parser itself keeps "lo", as names[1] above shows; it is netdev_is_alive that refuses it.
  EXPECT_EQ(netdev_is_alive("lo"), 0);
  EXPECT_EQ(netdev_is_alive("br10"), 1);
  EXPECT_EQ(netdev_is_alive("br1"), 0);
  // A listed eth1.100 says nothing about its parent eth1.
  EXPECT_EQ(netdev_is_alive("eth1"), 0);
}

// Fills the shared netdev.found table with rows 0 br10, 1 eth1.100, 2 ra0, 3 br1, 4 rai0 and 5
// eth1. netdev_lookup returns the first matching row at or after its start index, so a walk goes
// on from the last result plus one.
TEST(NetdevLookup, PrefixWalkAndExactFind) {
  std::string text = std::string(kHeading) + dev_line("br10", 1, 2) + dev_line("eth1.100", 3, 4) +
                     dev_line("ra0", 5, 6) + dev_line("br1", 7, 8) + dev_line("rai0", 9, 10) +
                     dev_line("eth1", 11, 12);
  parse_proc_net_dev(text, netdev.found);
  const netdev_entry* e = nullptr;
  // Patterns compare their characters before '*': the walker sees ra0 and rai0.
  EXPECT_EQ(netdev_lookup(0, "ra*", &e), 2);
  EXPECT_EQ(netdev_lookup(3, "ra*", &e), 4);
  EXPECT_STREQ(e->name, "rai0");
  // Only eth1 is left from row 5 on, so the walk ends with -1.
  EXPECT_EQ(netdev_lookup(5, "ra*", &e), -1);
  EXPECT_EQ(netdev_lookup(0, "*", &e), 0);
  // A start index just past the 75 rows ends the walk too, instead of reading beyond the table.
  EXPECT_EQ(netdev_lookup(75, "*", &e), -1);
  // Exact names: br1 never finds br10, eth1 never eth1.100.
  ASSERT_NE(netdev_find("br1"), nullptr);
  EXPECT_EQ(netdev_find("br1")->counters[kRxBytes], 7u);
  EXPECT_EQ(netdev_find("eth1")->counters[kTxBytes], 12u);
  // "br" begins two stored names but equals neither.
  EXPECT_EQ(netdev_find("br"), nullptr);
}

// Only the "Average:" lines count. The interval line for CPU 0 has 1.00 idle and would give 99,
// while its summary line gives 20.
TEST(Mpstat, SummaryLinesGiveUsageByCpu) {
  const char* out =
      "Linux 4.4.198 (router) \t12/21/26 \t_aarch64_\t(4 CPU)\n"
      "\n"
      "04:20:32     CPU    %usr   %nice    %sys %iowait    %irq   %soft  %steal  %guest  %gnice   %idle\n"
      "04:20:33     all   12.34    0.00    7.40    0.00    0.00    0.00    0.13    0.00    0.00   50.13\n"
      "04:20:33       0   90.10    0.00    8.91    0.00    0.00    0.00    0.99    0.00    0.00    1.00\n"
      "\n"
      "Average:     CPU    %usr   %nice    %sys %iowait    %irq   %soft  %steal  %guest  %gnice   %idle\n"
      "Average:     all    1.00    0.00    0.50    0.00    0.00    0.00    0.00    0.00    0.00   97.50\n"
      "Average:       0    4.00    0.00    0.50    0.00    0.00    0.00    0.00    0.00    0.00   80.99\n"
      "Average:       3  100.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00\n"
      "Average:       4    1.00    0.00    0.50    0.00    0.00    0.00    0.00    0.00    0.00   90.00\n";
  mpstat_parse_result r = parse_mpstat(out);
  EXPECT_EQ(r.snap.valid, 1u);
  EXPECT_EQ(r.snap.all, 3);  // 100 - 97 (integer part of 97.50)
  // The fraction of the idle value is dropped before subtracting: 80.99 becomes 80, and 100 - 80 =
  // 20.
  EXPECT_EQ(r.snap.core0, 20);
  EXPECT_EQ(r.snap.core1, -1);  // not reported
  // -1 keeps a CPU without a summary line apart from one that is measured at 0 percent.
  EXPECT_EQ(r.snap.core2, -1);
  EXPECT_EQ(r.snap.core3, 100);
  EXPECT_EQ(r.snap.spare, -1);
  // CPU 4 has no field in the snapshot, so its name is listed as unknown and spare stays -1.
  EXPECT_EQ(r.unknown, 1);
  EXPECT_STREQ(r.unknown_names[0], "4");
  EXPECT_GT(r.lines, 0);

  // The line count separates a tool that printed nothing (0) from one that printed no summary (1
  // below); valid is 0 in both.
  mpstat_parse_result none = parse_mpstat("");
  EXPECT_EQ(none.lines, 0);
  EXPECT_EQ(none.snap.valid, 0u);
  // Output without any summary line measures nothing, but it is output.
  mpstat_parse_result only_intervals = parse_mpstat("04:20:33     all   1.00 0.00 0.50 0 0 0 0 0 0 97.50\n");
  EXPECT_EQ(only_intervals.snap.valid, 0u);
  EXPECT_EQ(only_intervals.lines, 1);
}

// A full line gives 11 conversions, the name and ten percentages. Fields not reached read 0, and
// an idle of 0 would look like a fully busy CPU, so the count has to be checked before pct[9] is
// used.
TEST(Mpstat, FindCpuInfoCountsConversions) {
  struct Case {
    const char* line;
    int got;
    const char* name;
    int idle;
  } cases[] = {
      {"Average:     all    1.00    0.00    0.50    0.00    0.00    0.00    0.00    0.00    0.00   97.50", 11,
       "all", 97},
      {"Average:     all    1.00    0.00    0.50", 4, "all", 0},
      {"Average:     all    1,00    0,00", 1, "all", 0},  // a decimal comma is not this tool's output
      {"Average:", 0, "", 0},
      {"Average:  averylongcpuname 1.00 0.00 0.50 0.00 0.00 0.00 0.00 0.00 0.00 9.50", 11, "averylo", 9},
  };
  for (const Case& c : cases) {
    cpu_line l;
    EXPECT_EQ(find_cpu_info(c.line, l), c.got) << c.line;
    // A long name is cut to seven characters, yet the numbers behind it are still read from the
    // right place.
    EXPECT_STREQ(l.name, c.name) << c.line;
    EXPECT_EQ(l.pct[9], c.idle) << c.line;
  }
}

// Writes the first `values` numbers of a record, counting up from 1000, in groups of three: commas
// within a group, "@" after it.
std::string ap_line(int values) {
  std::string s = "APMgnt_Info_Traffic_@";
  int v = 0;
  for (int t = 0; t < 17 && v < values; ++t) {
    // Groups 1 and 9 open the two bands, each with an extra "_@" in front; group 0 holds the
    // totals.
    if (t == 1 || t == 9) s += "_@";
    for (int j = 0; j < 3 && v < values; ++j, ++v) {
      s += std::to_string(1000 + v);
      // A shortened record stops right after its last number; the full one of 51 also gets its
      // closing "@".
      if (v + 1 < values || values == 51) s += j < 2 ? "," : "@";
    }
  }
  return s;
}

TEST(ApRecord, FiftyOneValuesFillTotalsAndBothBands) {
  ap_record rec;
  ASSERT_EQ(parse_ap_record(ap_line(51), rec), 51);
  EXPECT_EQ(rec.total[0], 1000u);
  EXPECT_EQ(rec.total[2], 1002u);
  // Triplet k of a band fills element k of its three arrays.
  EXPECT_EQ(rec.g24[0][0], 1003u);
  EXPECT_EQ(rec.g24[1][0], 1004u);
  EXPECT_EQ(rec.g24[2][0], 1005u);
  // Group 7 of the first band starts at value 3 + 3 * 7 = 24, so its third number is 1000 + 26.
  EXPECT_EQ(rec.g24[2][7], 1026u);
  EXPECT_EQ(rec.g50[0][0], 1027u);
  EXPECT_EQ(rec.g50[2][7], 1050u);

  // The result counts the values read in order, so anything below 51 means an incomplete record.
  EXPECT_EQ(parse_ap_record(ap_line(50), rec), 50);
  EXPECT_EQ(parse_ap_record("", rec), 0);
  // Without the "_" that opens a band, reading stops after the three totals.
  EXPECT_EQ(parse_ap_record("APMgnt_Info_Traffic_@1,2,3@@4,5,6@", rec), 3);
  EXPECT_EQ(parse_ap_record("garbage", rec), 0);
  EXPECT_EQ(parse_ap_record("APMgnt_Info_Traffic_@99999999999999999999999,2,3@", rec), 0);  // overflow
}

// The total line "cpu  1 2 3" must not pass for CPU 1, which the result 0 without numbered lines
// confirms. cpu14 would give 15 and is capped at 4.
TEST(CpuCount, LargestCpuNumberPlusOneAtMostFour) {
  EXPECT_EQ(parse_cpu_count("cpu  1 2 3\ncpu0 1 2\ncpu1 1 2\nintr 5\n"), 2);
  EXPECT_EQ(parse_cpu_count("cpu  1 2 3\ncpu0 1\ncpu1 1\ncpu2 1\ncpu3 1\ncpu4 1\ncpu14 1\n"), 4);
  EXPECT_EQ(parse_cpu_count("cpu  1 2 3\nintr 5\n"), 0);
  EXPECT_EQ(parse_cpu_count(""), 0);
}

// Used memory is MemTotal less MemFree, 1000000 - 250000 = 750000 kB; the second argument 1 turns
// that into 75 percent. MemAvailable plays no part.
TEST(MemUsage, UsedKilobytesOrPercent) {
  const char* mi = "MemTotal:        1000000 kB\nMemFree:          250000 kB\nMemAvailable:   1 kB\n";
  EXPECT_EQ(parse_mem_usage(mi, 0), 750000);
  EXPECT_EQ(parse_mem_usage(mi, 1), 75);
  mem_detail d;
  // A MemFree of 0 counts as a missing value, not as full memory.
  EXPECT_EQ(parse_mem_usage("MemTotal: 100 kB\nMemFree: 0 kB\n", 0, &d), -1);
  EXPECT_EQ(d.why, kMemNoValues);
  // The two lines are expected in the kernel's order, MemTotal first.
  EXPECT_EQ(parse_mem_usage("MemFree: 100 kB\nMemTotal: 200 kB\n", 0, &d), -1);
  EXPECT_EQ(d.why, kMemNoValues);
  EXPECT_EQ(parse_mem_usage("MemTotal: 100 kB\nMemFree: 200 kB\n", 0, &d), -1);
  EXPECT_EQ(d.why, kMemNegative);
  // The negative difference, 100 - 200, is kept for the caller to report.
  EXPECT_EQ(d.remain, -100);
}

// 52 lines are 50 sessions, 50 percent of 100; 5000 lines are held at 100 percent. A maximum of
// zero or without digits gives 0 instead of a division by zero.
TEST(NetSessions, LinesLessTheTwoHeadingsAgainstTheMaximum) {
  struct Case {
    // Both inputs are raw text as read, with line ends, leading blanks or nothing at all.
    const char* max;
    const char* lines;
    int pct;
  } cases[] = {
      {"100\n", "0\n", 0},   {"100\n", "1\n", 1},      {"100\n", "2\n", 0},
      {"100\n", "52\n", 50}, {"100\n", "5000\n", 100}, {"0\n", "50\n", 0},
      {"\n", "50\n", 0},     {"100\n", "", 0},         {"65536\n", "  3\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(netsession_percent(c.max, c.lines), c.pct) << c.max << "/" << c.lines;
}

}  // namespace

// The kvstore command-line tool, run as a program against a store of its own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvstore.h"
#include "storedir.h"
#include "toolrun.h"

namespace {

// Binary mode writes line ends exactly as given, which the CRLF rows depend on. An existing file
// is replaced, and the stream is closed on return, so a tool started next reads the whole content.
void spit(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

// Shared ground for the tool tests. gtest builds a new fixture object for each test, so tests do
// not share store_ or work_. The run helpers all end in run_with, which starts the tool through
// run_tool; within a test, one run affects the next only through the store directory and the files
// in work_.
class Tool : public ::testing::Test {
 protected:
  ToolRun run(const std::vector<std::string> &args) { return run_in(store_, args); }

  // Lets a test use a second store, as the dump and load round trips do, while the captured output
  // still goes to work_.
  ToolRun run_in(const StoreDir &store, const std::vector<std::string> &args) {
    return run_with(store.path().c_str(), args);
  }

  // With KVSTORE_PATH set to `store_path` (nullptr: unset) and standard input from `input`.
  ToolRun run_with(const char *store_path, const std::vector<std::string> &args,
                   const char *input = "/dev/null") {
    return run_tool(store_path, args, work_, input);
  }

  // Returns the path to hand to the tool. Using a name again overwrites the earlier file, so loops
  // can keep one name for all their rows.
  std::string file(const std::string &name, const std::string &content) {
    const std::string path = work_.file(name);
    spit(path, content);
    return path;
  }

  // The store that run() names in KVSTORE_PATH. Tests also open it through the library to check or
  // prepare what the tool sees.
  StoreDir store_;
  StoreDir work_;  // output captures and load files
};

TEST_F(Tool, SetThenGetPrintsTheValue) {
  EXPECT_EQ(run({"set", "0x801E5F00", "int", "73"}).status, 0);
  const ToolRun r = run({"get", "0x801E5F00"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "73\n");
  EXPECT_EQ(r.err, "");
  // The library sees what the tool wrote, with its kind.
  const int h = open_csman(store_.c_str(), 0);
  // Reading back through the library shows that the tool stored a real int and not just something
  // its own get can print.
  ASSERT_GE(h, 0);
  int v = 0;
  ASSERT_EQ(read_csman_int(h, 0x801E5F00, &v), 0);
  EXPECT_EQ(v, 73);
  EXPECT_EQ(kvstore_kind_of(h, 0x801E5F00), KVSTORE_KIND_INT);
  EXPECT_EQ(close_csman(h), 0);
}

TEST_F(Tool, EveryKindSetsAndGets) {
  struct Row {
    const char *key, *kind, *value, *printed;
  };
  // Key 0x00010004 appears twice, first as int and later as ip, so the second set must replace the
  // kind along with the value. Texts are printed here as they are, without the quotes and escapes
  // that dump uses.
  const Row rows[] = {
      {"0x00010003", "int", "-5", "-5\n"},
      {"0x00010004", "int", "0xFFFFFFFF", "-1\n"},  // hex gives the 32-bit pattern
      {"0x00010005", "int", "-2147483648", "-2147483648\n"},
      {"0x00010083", "uint", "4294967295", "4294967295\n"},
      {"0x00010084", "uint", "0x10", "16\n"},
      {"0x00010086", "u8", "255", "255\n"},
      {"0x8000f200", "u16", "65535", "65535\n"},  // lower-case hex key
      {"0x8000F341", "raw", "00:1E:42:0a:bc:de", "001e420abcde\n"},
      {"0x8000F342", "raw", "ff", "ff\n"},
      {"0x00010004", "ip", "192.168.1.1", "192.168.1.1\n"},
      {"0x8001000B", "str", "usbnet0", "usbnet0\n"},
      {"0x8001000C", "str", "a \"b\"\\c\td", "a \"b\"\\c\td\n"},
      {"0x8001000D", "str", "", "\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.kind) + " " + r.value);
    ASSERT_EQ(run({"set", r.key, r.kind, r.value}).status, 0);
    // Without a kind, get has to take it from the stored record; the typed get below must then
    // print the same.
    const ToolRun g = run({"get", r.key});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.out, r.printed);
    const ToolRun typed = run({"get", r.key, r.kind});
    EXPECT_EQ(typed.status, 0);
    EXPECT_EQ(typed.out, r.printed);
  }
}

TEST_F(Tool, GetWithAKindReadsAcrossKinds) {
  // The int -1 and the uint 4294967295 share the bit pattern 0xFFFFFFFF, so reading one as the
  // other succeeds.
  ASSERT_EQ(run({"set", "0x801E7560", "int", "-1"}).status, 0);
  EXPECT_EQ(run({"get", "0x801E7560", "uint"}).out, "4294967295\n");
  ASSERT_EQ(run({"set", "0x801E7561", "uint", "7"}).status, 0);
  // Narrowing works as long as the value fits: 7 fits a u8, while the 0xFFFFFFFF read at the end
  // of this test does not and must fail instead of being cut to 255.
  EXPECT_EQ(run({"get", "0x801E7561", "u8"}).out, "7\n");
  EXPECT_EQ(run({"get", "0x801E7561", "raw"}).out, "07000000\n");  // host order (little-endian build)
  // A number is not turned into digits when asked for as text; the read fails and the message
  // names the key.
  const ToolRun text = run({"get", "0x801E7561", "str"});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out, "");
  EXPECT_NE(text.err.find("0x801E7561"), std::string::npos) << text.err;
  const ToolRun narrow = run({"get", "0x801E7560", "u8"});
  EXPECT_EQ(narrow.status, 1);
}

TEST_F(Tool, MissingKeyAndDelete) {
  ASSERT_EQ(run({"set", "0x1", "int", "1"}).status, 0);  // a store, without the key
  const ToolRun missing = run({"get", "0x801E5F00"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("0x801E5F00 is not set"), std::string::npos) << missing.err;
  ASSERT_EQ(run({"set", "0x801E5F00", "int", "73"}).status, 0);
  EXPECT_EQ(run({"del", "0x801E5F00"}).status, 0);
  EXPECT_EQ(run({"get", "0x801E5F00"}).status, 1);
  EXPECT_EQ(run({"del", "0x801E5F00"}).status, 0);  // deleting what is not set does nothing
}

// A read that fails prints nothing on stdout, whatever kind it was asked as: the output buffer of a
// failed read holds no value and must not be shown.
TEST_F(Tool, FailedGetAsAnyKindPrintsNothing) {
  // This text cannot be read as an int or an ip, which gives the last two rows a key that exists
  // but does not convert. It also creates the store, so the other rows fail for the missing key
  // alone.
  ASSERT_EQ(run({"set", "0x801E0D01", "str", "EC25"}).status, 0);
  struct Row {
    const char *key;
    const char *kind;
    const char *why;  // expected in the message
  };
  const Row rows[] = {
      {"0x801E5F00", "int", "0x801E5F00 is not set"},
      {"0x801E5F00", "uint", "0x801E5F00 is not set"},
      {"0x801E5F00", "u8", "0x801E5F00 is not set"},
      {"0x801E5F00", "u16", "0x801E5F00 is not set"},
      {"0x801E5F00", "str", "0x801E5F00 is not set"},
      {"0x801E5F00", "raw", "0x801E5F00 is not set"},
      {"0x801E5F00", "ip", "0x801E5F00 is not set"},
      {"0x801E0D01", "ip", "0x801E0D01 cannot be read as ip"},
      {"0x801E0D01", "int", "0x801E0D01 cannot be read as int"},
  };
  for (const Row &row : rows) {
    const ToolRun r = run({"get", row.key, row.kind});
    EXPECT_EQ(r.status, 1) << row.key << " " << row.kind;
    // The empty output is checked for each kind separately, since a stale number, text or address
    // could each show up in its own way.
    EXPECT_EQ(r.out, "") << row.key << " " << row.kind;
    EXPECT_NE(r.err.find(row.why), std::string::npos) << row.key << " " << row.kind << ": " << r.err;
  }
}
// Every byte a text can hold, a text of every escape, and one value of each kind.
std::string varied_seed() {
  std::string all;
  // Starts at 1 because the result is passed on as a C string, which a NUL would cut short. The
  // text is 255 bytes long.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  return all;
}

TEST_F(Tool, DumpIsSortedAndPlain) {
  // The keys are set out of order on purpose, so the dump cannot pass by printing them in the
  // order they were written.
  ASSERT_EQ(run({"set", "0x801E5F00", "int", "73"}).status, 0);
  ASSERT_EQ(run({"set", "0x00010004", "ip", "10.0.0.1"}).status, 0);
  ASSERT_EQ(run({"set", "0x8001000B", "str", "line 1\nline \"2\"\\"}).status, 0);
  ASSERT_EQ(run({"set", "0x8000F341", "raw", "001E420ABCDE"}).status, 0);
  ASSERT_EQ(run({"set", "0x00000001", "u8", "1"}).status, 0);
  const ToolRun d = run({"dump"});
  EXPECT_EQ(d.status, 0);
  // Keys sort as unsigned numbers: 0x8000F341 comes after 0x00010004, where a signed comparison
  // would put it first. The newline inside the text is escaped, which keeps one entry on one line,
  // and raw digits come out in lower case whatever case they were given in.
  EXPECT_EQ(d.out,
            "0x00000001 u8 1\n"
            "0x00010004 ip 10.0.0.1\n"
            "0x8000F341 raw 001e420abcde\n"
            "0x8001000B str \"line 1\\nline \\\"2\\\"\\\\\"\n"
            "0x801E5F00 int 73\n");
}

TEST_F(Tool, DumpThenLoadIntoAnEmptyStoreGivesTheSameDump) {
  // The values are written through the library, so bytes that are awkward on a command line reach
  // the store unchanged. They are chosen for what a text format easily loses: outer spaces, an
  // empty text, a leading # and the extreme numbers.
  const int h = open_csman(store_.c_str(), 0);
  ASSERT_GE(h, 0);
  const std::string all = varied_seed();
  ASSERT_EQ(write_csman_str(h, 0x80000001, all.c_str()), 0);
  ASSERT_EQ(write_csman_str(h, 0x80000002, "  leading and trailing spaces  "), 0);
  ASSERT_EQ(write_csman_str(h, 0x80000003, ""), 0);
  ASSERT_EQ(write_csman_str(h, 0x80000004, "# not a comment"), 0);
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, so negating
  // it would not give an int constant.
  ASSERT_EQ(write_csman_int(h, 0x00000000, -2147483647 - 1), 0);
  ASSERT_EQ(write_csman_uint(h, 0xFFFFFFFF, 0xFFFFFFFF), 0);
  // 513 is 0x0201, whose two bytes differ, so swapped bytes would show up as 258.
  ASSERT_EQ(write_csman_us(h, 0x10, 513), 0);
  ASSERT_EQ(write_csman_uc(h, 0x11, 0), 0);
  ASSERT_EQ(write_csman(h, 0x12, "\x00\x01\xFE\xFF", 4, CSM_KIND_RAW), 0);
  ASSERT_EQ(write_csman_ipaddr2(h, 0x13, 0xFFFFFFFF), 0);
  ASSERT_EQ(close_csman(h), 0);

  const ToolRun first = run({"dump"});
  ASSERT_EQ(first.status, 0);
  // Ten keys were written. The first text contains a newline, so a dump that left it unescaped
  // would have more than ten lines.
  EXPECT_EQ(std::count(first.out.begin(), first.out.end(), '\n'), 10) << "one line per key";
  const std::string saved = file("config.txt", first.out);
  StoreDir empty;
  const ToolRun load = run_in(empty, {"load", saved});
  EXPECT_EQ(load.status, 0) << load.err;
  const ToolRun second = run_in(empty, {"dump"});
  // Equal dumps show that kinds, values and order survived the load.
  EXPECT_EQ(second.out, first.out);
  // And the loaded text is the very bytes written.
  const int h2 = open_csman(empty.c_str(), 0);
  ASSERT_GE(h2, 0);
  // Room for the 255 bytes of the text and its closing NUL.
  char back[300];
  ASSERT_EQ(read_csman_str_l(h2, 0x80000001, back, sizeof back), 0);
  EXPECT_EQ(std::string(back), all);
  EXPECT_EQ(close_csman(h2), 0);
}

TEST_F(Tool, LoadAcceptsCommentsBlankLinesAndKeepsOtherKeys) {
  // This key is not in the file. It must still be there afterwards, because load adds to a store
  // and does not replace its content.
  ASSERT_EQ(run({"set", "0x00000099", "int", "9"}).status, 0);
  // The lines mix what a hand-edited file may contain: a lower-case key, tabs between fields, a
  // CRLF end, blanks around an entry and a last line without a newline.
  const std::string path = file("seed.txt",
                                "# router seed\n"
                                "\n"
                                "0x801e5f00\tint\t73\r\n"
                                "   0x00010004 ip 192.168.1.1   \n"
                                "0x8001000B str \"usb net\"\n"
                                "0x8000F341 raw 00:1e:42:0a:bc:de");  // no final newline
  const ToolRun load = run({"load", path});
  EXPECT_EQ(load.status, 0) << load.err;
  // Comparing the whole dump shows that neither the carriage return nor the outer blanks became
  // part of a value, and that comments and blank lines added no entry.
  EXPECT_EQ(run({"dump"}).out,
            "0x00000099 int 9\n"
            "0x00010004 ip 192.168.1.1\n"
            "0x8000F341 raw 001e420abcde\n"
            "0x8001000B str \"usb net\"\n"
            "0x801E5F00 int 73\n");
}

TEST_F(Tool, BadLoadLineNamesItsNumberAndLoadsNothing) {
  struct Row {
    const char *bad_line;
  };
  const Row rows[] = {
      {"801E5F01 int 1"},             // key without 0x
      {"0x801E5F0G int 1"},           // not hex
      {"0x1801E5F01 int 1"},          // more than 32 bits
      {"0x801E5F01 float 1"},         // unknown kind
      {"0x801E5F01 int"},             // no value
      {"0x801E5F01 int 2147483648"},  // out of range
      {"0x801E5F01 u8 256"},
      {"0x801E5F01 u16 -1"},
      {"0x801E5F01 uint 12abc"},
      {"0x801E5F01 ip 1.2.3"},
      {"0x801E5F01 ip 1.2.3.256"},
      {"0x801E5F01 raw abc"},  // odd number of hex digits
      {"0x801E5F01 raw zz"},
      {"0x801E5F01 str unquoted"},
      {"0x801E5F01 str \"open"},
      {"0x801E5F01 str \"bad \\q escape\""},
      {"0x801E5F01 str \"a\"b\""},
      {"0x801E5F01 str \"nul \\x00\""},
      {"0x801E5F00 int 2"},  // the key of line 1 again
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.bad_line);
    // The bad line is the fourth: an entry, a comment and another entry come before it, and the
    // comment counts as a line. With good entries on both sides, a loader that stored lines as it
    // read them would leave 0x801E5F00 and 0x801E5F02 behind.
    const std::string path = file("bad.txt", std::string("0x801E5F00 int 1\n"
                                                         "# comment\n"
                                                         "0x801E5F02 str \"fine\"\n") +
                                                 r.bad_line + "\n0x801E5F03 int 3\n");
    const ToolRun load = run({"load", path});
    EXPECT_EQ(load.status, 1);
    EXPECT_NE(load.err.find(path + ":4:"), std::string::npos) << load.err;
    // The rows share one store, so each refused load has to leave it without keys for the next
    // row's check to hold. Only the output is compared, not the status of the dump.
    EXPECT_EQ(run({"dump"}).out, "") << "something was loaded";
  }
}

TEST_F(Tool, BadUsageIsOneLineNamingTheBadValue) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"get"},
      {"get", "0x1", "int", "extra"},
      {"get", "801E5F00"},
      {"get", "0x"},
      {"get", "0xZZ"},
      {"get", "0x123456789"},
      {"get", "0x1", "float"},
      {"set", "0x1", "int"},
      {"set", "0x1", "int", "abc"},
      {"set", "0x1", "u8", "300"},
      {"set", "0x1", "ip", "300.1.1.1"},
      {"set", "0x1", "raw", ""},
      {"set", "0x1", "double", "1"},
      {"del"},
      {"dump", "extra", "more"},
      {"load"},
  };
  for (const auto &args : bad) {
    std::string joined;
    for (const auto &a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // One line: the reason, then where the usage is; not the whole help with the reason above it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("; see kvstore --help\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
  }
  // Each reason names what was wrong.
  const std::vector<std::pair<std::vector<std::string>, std::string>> named = {
      {{"get", "0xZZ"}, "bad key '0xZZ'"},
      {{"get", "0x1", "float"}, "unknown kind 'float'"},
      {{"set", "0x1", "u8", "300"}, "'300'"},
      {{"set", "0x1", "int"}, "too few operands for set"},
      {{"get"}, "too few operands for get"},
      {{"dump", "extra", "more"}, "too many operands for dump"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
  };
  for (const auto &[args, text] : named) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << text;
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
  }
  // A command asked for help gets the help, not a complaint about its operand ("bad key '--help'").
  const std::vector<std::vector<std::string>> asked = {{"get", "--help"}, {"dump", "-h"}, {"set", "0x1", "--help"}};
  for (const auto &args : asked) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out.rfind("kvstore: the router's configuration store tool", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "") << args[0];
  }
  EXPECT_EQ(run({"dump"}).out, "") << "a refused set wrote something";
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: kvstore"), std::string::npos);
  EXPECT_NE(help.out.find("\\xHH"), std::string::npos) << "the help documents the text escapes";
  EXPECT_EQ(help.err, "");
}

TEST_F(Tool, DamagedStoreFailsEveryCommand) {
  ASSERT_EQ(run({"set", "0x1", "int", "1"}).status, 0);
  // An existing but empty data file counts as damage, not as a new store, so the set below must
  // fail too instead of starting afresh.
  ASSERT_EQ(truncate(store_.file("data.mdb").c_str(), 0), 0);
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"get", "0x1"}, {"dump"}, {"set", "0x2", "int", "2"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 3) << "store unavailable";
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  }
  // The store is still damaged here, yet the status is 1 and not 3: an input file that cannot be
  // opened decides the result.
  const ToolRun load = run({"load", "/nonexistent/file"});
  EXPECT_EQ(load.status, 1);
}

// get and dump only read: a store that is not there is reported with its path, and neither it nor a
// missing parent directory is made. An empty KVSTORE_PATH is a mistake, not the default store.
TEST_F(Tool, ReadsNeverCreateAStore) {
  // Two parent directories are missing as well, so the test can tell whether a read creates
  // anything along the path.
  const std::string absent = work_.file("no/such/store");
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"get", "0x1"}, {"get", "0x1", "int"}, {"dump"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = run_with(absent.c_str(), args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("kvstore: no store in " + absent), std::string::npos) << r.err;
    struct stat st {};
    // Checking the topmost missing directory is enough, since nothing below it could be made
    // without it.
    EXPECT_NE(stat(work_.file("no").c_str(), &st), 0) << "a read made a directory";
  }
  // Writes are in this list too: with an empty path, set and del must stop instead of creating a
  // store somewhere else.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"get", "0x1"}, {"dump"}, {"set", "0x1", "int", "1"}, {"del", "0x1"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = run_with("", args);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("KVSTORE_PATH is set but empty"), std::string::npos) << r.err;
  }
  // A write makes the store (and its parents); then reads find it.
  ASSERT_EQ(run_with(absent.c_str(), {"set", "0x1", "int", "7"}).status, 0);
  EXPECT_EQ(run_with(absent.c_str(), {"get", "0x1"}).out, "7\n");
}

// Key not set and store unavailable are told apart by the exit status alone.
TEST_F(Tool, ExitStatusTellsNotSetFromNoStore) {
  const std::string absent = work_.file("absent");
  // The same key is asked for again below in a store that exists. Only the store differs between
  // the two runs, and the status moves from 3 to 1.
  EXPECT_EQ(run_with(absent.c_str(), {"get", "0x801E1001"}).status, 3);
  ASSERT_EQ(run({"set", "0x801E0D01", "str", "EC25"}).status, 0);
  const ToolRun missing = run({"get", "0x801E1001"});
  EXPECT_EQ(missing.status, 1);
  // The whole of standard error is compared, so a second line of output would fail the test.
  EXPECT_EQ(missing.err, "kvstore: 0x801E1001 is not set\n");
  const ToolRun version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the prefix.
  EXPECT_EQ(version.out.rfind("kvstore (cellrouter) ", 0), 0u) << version.out;
}

// "load -" reads standard input, all or nothing as a file, and names it in its messages.
TEST_F(Tool, LoadFromStandardInput) {
  const std::string good = file("good.txt", "0x801E5F00 int 73\n0x801E0D01 str \"EC25\"\n");
  // The file is attached as standard input through run_with, since the other helpers leave input
  // at /dev/null.
  EXPECT_EQ(run_with(store_.path().c_str(), {"load", "-"}, good.c_str()).status, 0);
  EXPECT_EQ(run({"dump"}).out, "0x801E0D01 str \"EC25\"\n0x801E5F00 int 73\n");
  const std::string bad = file("bad.txt", "0x801E5F01 int 1\n0x801E5F02 int x\n");
  const ToolRun r = run_with(store_.path().c_str(), {"load", "-"}, bad.c_str());
  EXPECT_EQ(r.status, 1);
  // The line number counts within the input, so the bad value on the second line is reported as 2.
  EXPECT_NE(r.err.find("kvstore: standard input:2: "), std::string::npos) << r.err;
  // The first load left a working store, so status 1 here means the key is not set and not that
  // the store is missing.
  EXPECT_EQ(run({"get", "0x801E5F01"}).status, 1) << "a refused load stored its first line";
}

// Keys by name: get/set take the cellular name, dump --names shows it, and load takes such a dump back.
TEST_F(Tool, NamesInsteadOfHex) {
  ASSERT_EQ(run({"set", "operator_name", "str", "Chunghwa Telecom"}).status, 0);
  ASSERT_EQ(run({"set", "0x801E5F00", "int", "-71"}).status, 0);
  ASSERT_EQ(run({"set", "0x00000001", "u8", "1"}).status, 0);    // a key without a name
  ASSERT_EQ(run({"set", "0x801E90C0", "uint", "2"}).status, 0);  // its field only restates the key
  const ToolRun named = run({"dump", "--names"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out,
            "0x00000001 u8 1\n"
            "0x801E1001 str \"Chunghwa Telecom\"  # operator_name\n"
            "0x801E5F00 int -71  # rssi_dbm\n"
            "0x801E90C0 uint 2\n");
  EXPECT_EQ(run({"get", "operator_name"}).out, "Chunghwa Telecom\n");
  EXPECT_EQ(run({"get", "rssi_dbm", "int"}).out, "-71\n");
  const ToolRun unknown = run({"get", "operator"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("bad key 'operator'"), std::string::npos) << unknown.err;

  // A named dump loads into another store as the plain dump would.
  StoreDir other;
  const std::string saved = file("named.txt", named.out);
  ASSERT_EQ(run_in(other, {"load", saved}).status, 0);
  EXPECT_EQ(run_in(other, {"dump"}).out, run({"dump"}).out);
  // A comment that is not the key's own name stays part of the line, and is refused.
  const std::string wrong = file("wrong.txt", "0x801E5F00 int -71  # operator_name\n");
  EXPECT_EQ(run_in(other, {"load", wrong}).status, 1);
}

TEST_F(Tool, SetOfANamedNumberFieldRefusesTextAndTakesNumbers) {
  struct Case {
    const char *key, *kind, *value;
    int status;  // 2: refused as bad usage, nothing written
  };
  const Case cases[] = {
      {"dashboard_enable", "str", "on", 2},        // usagemond's master switch
      {"0x00150780", "raw", "01", 2},              // the same key in hex
      {"rssi_dbm", "str", "-71", 2},               // a cellular number field
      {"lan_group_vid[1]", "ip", "10.0.0.1", 2},   // vlan's, one of a table of keys
      {"dashboard_enable", "int", "1", 0},         // numbers of every kind fit
      {"lan_group_vid[1]", "uint", "3", 0},
      {"wan_slot[0]", "u8", "6", 0},
      {"main_wan_ifname", "str", "usbnet0", 0},    // a text field takes text
      {"operator_name", "str", "Op", 0},
      {"lan_ipaddr", "ip", "192.168.1.1", 0},      // an address field its address
      {"0x00000001", "str", "free", 0},            // a key without a name takes anything
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.kind + " " + c.value);
    StoreDir fresh;
    ASSERT_EQ(run_in(fresh, {"set", "0x2", "int", "1"}).status, 0);  // a store, without the key
    const ToolRun r = run_in(fresh, {"set", c.key, c.kind, c.value});
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 2) {
      EXPECT_NE(r.err.find("holds a number, not " + std::string(c.kind)), std::string::npos) << r.err;
      EXPECT_EQ(run_in(fresh, {"get", c.key}).status, 1);  // not set
    } else {
      EXPECT_EQ(run_in(fresh, {"get", c.key}).out, std::string(c.value) + "\n");
    }
  }
}

TEST_F(Tool, DumpPrefixKeepsMatchingKeys) {
  ASSERT_EQ(run({"set", "0x801E1001", "str", "Op"}).status, 0);
  ASSERT_EQ(run({"set", "0x801E5F00", "int", "-71"}).status, 0);
  ASSERT_EQ(run({"set", "0x001E6200", "str", "internet"}).status, 0);  // sim_profile_simA.profile_apn[0]
  ASSERT_EQ(run({"set", "0x001E6300", "str", "other"}).status, 0);     // sim_profile_simB.profile_apn[0]
  struct Row {
    std::vector<std::string> args;
    int status;
    const char *out;
  };
  // A prefix is compared with the digits of the key as printed, in either case, and not with its
  // value: 0x801E leaves out 0x001E6200, and 0x alone matches all four keys. The dot in
  // sim_profile_simA. limits the match to that profile's fields. A valid prefix without a match
  // gives 1, while a bad digit or an unknown option gives 2, so a mistyped option is not taken for
  // a name.
  const Row rows[] = {
      {{"dump", "0x801E"}, 0, "0x801E1001 str \"Op\"\n0x801E5F00 int -71\n"},
      {{"dump", "0x801e5"}, 0, "0x801E5F00 int -71\n"},
      {{"dump", "0x"},
       0,
       "0x001E6200 str \"internet\"\n0x001E6300 str \"other\"\n0x801E1001 str \"Op\"\n"
       "0x801E5F00 int -71\n"},
      {{"dump", "sim_profile_simA."}, 0, "0x001E6200 str \"internet\"\n"},
      {{"dump", "--names", "operator"}, 0, "0x801E1001 str \"Op\"  # operator_name\n"},
      {{"dump", "0x9"}, 1, ""},
      {{"dump", "no_such_name"}, 1, ""},
      {{"dump", "0x80G"}, 2, ""},
      {{"dump", "--nmaes"}, 2, ""},
  };
  for (const Row &r : rows) {
    // The last argument is the prefix or the bad option, which is enough to identify the row in a
    // failure.
    SCOPED_TRACE(r.args.back());
    const ToolRun got = run(r.args);
    EXPECT_EQ(got.status, r.status) << got.err;
    EXPECT_EQ(got.out, r.out);
  }
}

}  // namespace

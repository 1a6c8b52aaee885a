// The 19D2:0396 sentence synthesiser and the NMEA file writer: checksums, $GPGSV sentences from
// satellite measurements, $GPRMC/$GPGGA from position reports, bounds of the sentence buffer and of
// the chunk, the file replaced on every write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modemkit/nmea.h"
#include "testsupport/files.h"

extern "C" int nmea_header_compiles_as_c(void);

namespace {

namespace fs = std::filesystem;

// The checksum as NMEA 0183 defines it, written here on its own: exclusive-or of the characters
// between '$' and the end of the body.
unsigned xor_after_dollar(const std::string& body) {
  unsigned x = 0;
  for (size_t i = 1; i < body.size(); ++i) x ^= static_cast<unsigned char>(body[i]);
  return x;
}

// A whole sentence as the file carries it: body, '*', two lower-case hex digits, "\r\n".
std::string sentence(const std::string& body) {
  static const char* hex = "0123456789abcdef";
  unsigned x = xor_after_dollar(body);
  return body + "*" + hex[x >> 4] + hex[x & 15] + "\r\n";
}

using testsupport::read_file;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "nmea_test.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string gsv(char* line, size_t size = NMEA_SENTENCE_BUF) {
  std::vector<char> text(size, '\0');
  int n = parse_gsv(line, text.data(), static_cast<int>(size));
  std::string out(text.data());
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

std::string gsv_of(const std::string& line, size_t size = NMEA_SENTENCE_BUF) {
  std::vector<char> l(line.begin(), line.end());
  l.push_back('\0');
  return gsv(l.data(), size);
}

TEST(NmeaChecksum, KnownSentences) {
  struct Case {
    const char* body;
    unsigned char want;
  };
  // The first two are the checksums printed in the usual NMEA 0183 examples (*47, *6A).
  const Case cases[] = {
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 0x47},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W", 0x6A},
      {"$", 0x00},
      {"$A", 'A'},
      {"$AB", 'A' ^ 'B'},
      {"XAB", 'A' ^ 'B'},  // the first character is never counted, whatever it is
      {"$AA", 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(genNmeaCRC(c.body), c.want) << c.body;
}

TEST(NmeaGsv, SixSatellitesMakeTwoSentences) {
  std::string got = gsv_of("+ZGMEASURE: 1,0,6,3,345,7,300,12,280,15,250,19,220,24,190");
  // 6 satellites: two sentences, both saying 2 sentences and 6 satellites; 4 satellites, then 2.
  // Elevation 00 and azimuth 000 are not measured; the signal value is in tenths (345 -> 34.5).
  EXPECT_EQ(got, sentence("$GPGSV,2,1,6,3,00,000,34.5,7,00,000,30.0,12,00,000,28.0,15,00,000,25.0") +
                     sentence("$GPGSV,2,2,6,19,00,000,22.0,24,00,000,19.0"));
}

TEST(NmeaGsv, SentenceCounts) {
  struct Case {
    const char* line;
    std::string want;
  };
  const Case cases[] = {
      {"+ZGMEASURE: 1,0,0", ""},
      {"+ZGMEASURE: 1,0,0,3,345", ""},
      {"+ZGMEASURE: 1,0,1,5,401", sentence("$GPGSV,1,1,1,5,00,000,40.1")},
      {"+ZGMEASURE: 1,0,4,1,10,2,20,3,30,4,40",
       sentence("$GPGSV,1,1,4,1,00,000,1.0,2,00,000,2.0,3,00,000,3.0,4,00,000,4.0")},
      {"+ZGMEASURE: 1,0,5,1,10,2,20,3,30,4,40,5,55\r\n",
       sentence("$GPGSV,2,1,5,1,00,000,1.0,2,00,000,2.0,3,00,000,3.0,4,00,000,4.0") +
           sentence("$GPGSV,2,2,5,5,00,000,5.5")},
      // More pairs than the count says: only the count is reported.
      {"+ZGMEASURE: 1,0,1,5,401,6,300", sentence("$GPGSV,1,1,1,5,00,000,40.1")},
      // Fewer pairs than the count says: the sentences the count needs, with what there is.
      {"+ZGMEASURE: 1,0,6,3,345", sentence("$GPGSV,2,1,6,3,00,000,34.5") + sentence("$GPGSV,2,2,6")},
      // A satellite id without its value is not a satellite.
      {"+ZGMEASURE: 1,0,2,3,345,7", sentence("$GPGSV,1,1,2,3,00,000,34.5")},
      // A position report on the same line ends the measurements.
      {"+ZGMEASURE: 1,0,2,3,345,+ZGPSR: 1,2", sentence("$GPGSV,1,1,2,3,00,000,34.5")},
      {"+ZGMEASURE: 1,0,-3,3,345", ""},
      {"+ZGPSR: 1,0,6,3,345", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(gsv_of(c.line), c.want) << c.line;
}

TEST(NmeaGsv, AppendsToWhatTheBufferHolds) {
  std::vector<char> text(NMEA_SENTENCE_BUF, '\0');
  std::strcpy(text.data(), "$GPTXT,x*00\r\n");
  char line[] = "+ZGMEASURE: 1,0,1,5,401";
  int n = parse_gsv(line, text.data(), static_cast<int>(text.size()));
  std::string want = std::string("$GPTXT,x*00\r\n") + sentence("$GPGSV,1,1,1,5,00,000,40.1");
  EXPECT_EQ(std::string(text.data()), want);
  EXPECT_EQ(n, static_cast<int>(want.size()));
  // A line that is not a measurement leaves the text alone and gives its length.
  char other[] = "+CREG: 1";
  EXPECT_EQ(parse_gsv(other, text.data(), static_cast<int>(text.size())), static_cast<int>(want.size()));
}

TEST(NmeaGsv, NothingIsCutOrWrittenPastTheBuffer) {
  const std::string line = "+ZGMEASURE: 1,0,6,3,345,7,300,12,280,15,250,19,220,24,190";
  const std::string first =
      sentence("$GPGSV,2,1,6,3,00,000,34.5,7,00,000,30.0,12,00,000,28.0,15,00,000,25.0");
  const std::string second = sentence("$GPGSV,2,2,6,19,00,000,22.0,24,00,000,19.0");
  struct Case {
    size_t size;
    std::string want;
  };
  // Only whole sentences go in: a buffer one byte short of a sentence and its NUL keeps what came before.
  const Case cases[] = {
      {1, ""},
      {first.size(), ""},
      {first.size() + 1, first},
      {first.size() + second.size(), first},
      {first.size() + second.size() + 1, first + second},
  };
  for (const Case& c : cases) {
    // Exact-size heap buffers: a write past the end shows under the address sanitizer.
    EXPECT_EQ(gsv_of(line, c.size), c.want) << c.size;
  }
}

TEST(NmeaGsv, AHugeCountFillsTheBufferAndStops) {
  // The count comes from the modem: two billion satellites may not become a quarter billion sentences.
  std::string got = gsv_of("+ZGMEASURE: 1,0,2147483647,3,345");
  ASSERT_LT(got.size(), static_cast<size_t>(NMEA_SENTENCE_BUF));
  const std::string first = sentence("$GPGSV,536870912,1,2147483647,3,00,000,34.5");
  EXPECT_EQ(got.substr(0, first.size()), first);
  const std::string second = sentence("$GPGSV,536870912,2,2147483647");
  EXPECT_EQ(got.substr(first.size(), second.size()), second);
  // The buffer holds only whole sentences: it ends with a line end and has no room for the next one.
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
  size_t lines = 0;
  for (size_t pos = got.find("\r\n"); pos != std::string::npos; pos = got.find("\r\n", pos + 2)) ++lines;
  const std::string next = sentence("$GPGSV,536870912," + std::to_string(lines + 1) + ",2147483647");
  EXPECT_GE(got.size() + next.size(), static_cast<size_t>(NMEA_SENTENCE_BUF));
}

class NmeaMe3630 : public ::testing::Test {
 protected:
  std::string path() const { return (dir_.path() / "nmea.log").string(); }
  // Runs the synthesiser on exactly `chunk` (no terminating NUL after it) and returns the file.
  std::string run(const std::string& chunk, int* result = nullptr) {
    std::vector<char> buf(chunk.begin(), chunk.end());
    int r = record_me3630_nmea_setence(buf.data(), static_cast<int>(buf.size()), path().c_str(), nullptr);
    if (result != nullptr) *result = r;
    return read_file(path());
  }
  TempDir dir_;
};

const std::string kPosition = "+ZGPSR: 123519.00,2503.6280N,12130.7650E,0.9,45.3,3,84.4,1.2,0.6,201226,6";
const std::string kRmc = "$GPRMC,123519.00,A,2503.6280N,N,12130.7650E,E,0.6,84.4,201226,,,D";
// Only HDOP and altitude are known; every other field stays empty.
const std::string kGga = "$GPGGA,,,,,,,,0.9,45.3,,,,,";
const std::string kMeasure = "+ZGMEASURE: 1,0,6,3,345,7,300,12,280,15,250,19,220,24,190";
const std::string kGsv1 = "$GPGSV,2,1,6,3,00,000,34.5,7,00,000,30.0,12,00,000,28.0,15,00,000,25.0";
const std::string kGsv2 = "$GPGSV,2,2,6,19,00,000,22.0,24,00,000,19.0";

TEST_F(NmeaMe3630, ChunksBecomeSentences) {
  struct Case {
    const char* name;
    std::string chunk;
    std::string want;  // the file: the sentences of the chunk's lines, in order, then "\r\n"
  };
  const Case cases[] = {
      {"position", "\r\n" + kPosition + "\r\n", sentence(kRmc) + sentence(kGga) + "\r\n"},
      {"measurement", kMeasure + "\r\n", sentence(kGsv1) + sentence(kGsv2) + "\r\n"},
      {"both", "\r\n" + kMeasure + "\r\n\r\n" + kPosition + "\r\n",
       sentence(kGsv1) + sentence(kGsv2) + sentence(kRmc) + sentence(kGga) + "\r\n"},
      {"position_first_no_final_line_end", kPosition + "\r\n" + kMeasure,
       sentence(kRmc) + sentence(kGga) + sentence(kGsv1) + sentence(kGsv2) + "\r\n"},
      {"short_time_is_zero_padded", "+ZGPSR: 5.5,2503.6280S,12130.7650W,1.25,-3,1,0,0,10,010127,3\r\n",
       sentence("$GPRMC,000005.50,A,2503.6280S,S,12130.7650W,W,10.0,0.0,010127,,,D") +
           sentence("$GPGGA,,,,,,,,1.2,-3.0,,,,,") + "\r\n"},
      // A report that lost fields gives no sentences (rather than sentences from values never read).
      {"position_without_fields", "+ZGPSR: 123519.00,2503.6280N\r\n", "\r\n"},
      {"position_with_empty_field", "+ZGPSR: 123519.00,,12130.7650E,0.9,45.3,3,84.4,1.2,0.6,201226,6\r\n",
       "\r\n"},
      {"other_lines", "\r\nOK\r\n+CREG: 1\r\n", "\r\n"},
  };
  for (const Case& c : cases) {
    int r = 0;
    EXPECT_EQ(run(c.chunk, &r), c.want) << c.name;
    EXPECT_EQ(r, static_cast<int>(c.want.size())) << c.name;
  }
}

TEST_F(NmeaMe3630, EveryChecksumIsLowerCaseHexOfTheXor) {
  std::string file = run(kMeasure + "\r\n" + kPosition + "\r\n");
  std::istringstream in(file);
  int sentences = 0;
  bool saw_letter = false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line == "\r") continue;
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    auto star = line.find('*');
    ASSERT_NE(star, std::string::npos) << line;
    ASSERT_EQ(line.size(), star + 3) << line;
    std::string hex = line.substr(star + 1);
    char want[3];
    std::snprintf(want, sizeof want, "%02x", xor_after_dollar(line.substr(0, star)));
    EXPECT_EQ(hex, want) << line;
    for (char h : hex) {
      EXPECT_FALSE(h >= 'A' && h <= 'F') << line;
      saw_letter = saw_letter || (h >= 'a' && h <= 'f');
    }
    ++sentences;
  }
  EXPECT_EQ(sentences, 4);
  // At least one of these checksums has a letter digit, so the case is really put to the test.
  EXPECT_TRUE(saw_letter);
}

TEST_F(NmeaMe3630, LengthBoundsTheChunk) {
  // Only the first len bytes count: the rest of the caller's buffer (here a second report) is not read.
  std::string both = kPosition + "\r\n" + kMeasure + "\r\n";
  std::vector<char> buf(both.begin(), both.end());
  int len = static_cast<int>(kPosition.size() + 2);
  EXPECT_GT(record_me3630_nmea_setence(buf.data(), len, path().c_str(), nullptr), 0);
  EXPECT_EQ(read_file(path()), sentence(kRmc) + sentence(kGga) + "\r\n");
  // The chunk itself is left as it was.
  EXPECT_EQ(std::string(buf.begin(), buf.end()), both);
  // Nothing at all, or a negative length: an empty file of one line end.
  EXPECT_EQ(record_me3630_nmea_setence(buf.data(), 0, path().c_str(), nullptr), 2);
  EXPECT_EQ(read_file(path()), "\r\n");
  EXPECT_EQ(record_me3630_nmea_setence(buf.data(), -5, path().c_str(), nullptr), 2);
  EXPECT_EQ(record_me3630_nmea_setence(nullptr, 10, path().c_str(), nullptr), 2);
}

TEST_F(NmeaMe3630, ManyReportsStayInsideTheSentenceBuffer) {
  // 200 measurement lines of 6 satellites would make about 30 KB of sentences; the file gets whole
  // sentences only, fewer than the 4096-byte buffer holds.
  std::string chunk;
  for (int i = 0; i < 200; ++i) chunk += kMeasure + "\r\n";
  std::string file = run(chunk);
  ASSERT_LT(file.size(), static_cast<size_t>(NMEA_SENTENCE_BUF) + 2);
  std::string pair = sentence(kGsv1) + sentence(kGsv2);
  size_t whole = (NMEA_SENTENCE_BUF - 1) / pair.size();
  std::string want;
  for (size_t i = 0; i < whole; ++i) want += pair;
  // Room is left for the first sentence of one more pair when it fits.
  if (want.size() + sentence(kGsv1).size() < NMEA_SENTENCE_BUF) want += sentence(kGsv1);
  EXPECT_EQ(file, want + "\r\n");
}

// Modem bytes of every shape: report tags, numbers, separators, line ends and stray bytes, in chunks
// given by their exact length (no NUL after them). Whatever comes, only whole sentences with a right
// checksum reach the file, inside the sentence buffer, and nothing is touched outside the buffers (the
// sanitizer build watches that).
TEST_F(NmeaMe3630, RandomChunksGiveOnlyWholeSentences) {
  const char* words[] = {"+ZGMEASURE:", "+ZGPSR:",     " ",     ",",   ",",      ",",
                         "\r\n",        "\r",          "\n",    ":",   "N",      "E",
                         "-",           ".",           "0",     "7",   "345",    "123519.00",
                         "2147483647",  "99999999999", "1e308", "nan", "201226", "+ZGPSR",
                         "$",           "*",           "\x01",  "\xff"};
  unsigned state = 12345;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  int gsv_files = 0, rmc_files = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string chunk;
    if (round % 2 == 0) {
      int n = static_cast<int>(next() % 120);
      if (next() % 2 == 0) chunk += next() % 2 ? "+ZGMEASURE: 1,0," : "+ZGPSR: ";
      for (int i = 0; i < n; ++i) {
        if (next() % 8 == 0)
          chunk += static_cast<char>(next() & 0xff);
        else
          chunk += words[next() % std::size(words)];
      }
    } else {
      // Real reports with a few bytes changed, dropped or added, sometimes cut short.
      chunk = kMeasure + "\r\n" + kPosition + "\r\n";
      int edits = static_cast<int>(next() % 4);
      for (int i = 0; i < edits && !chunk.empty(); ++i) {
        size_t at = next() % chunk.size();
        switch (next() % 3) {
          case 0:
            chunk[at] = static_cast<char>(next() & 0xff);
            break;
          case 1:
            chunk.erase(at, 1 + next() % 3);
            break;
          default:
            chunk.insert(at, words[next() % std::size(words)]);
            break;
        }
      }
      if (next() % 4 == 0) chunk.resize(next() % (chunk.size() + 1));
    }
    std::string file = run(chunk);
    gsv_files += file.find("$GPGSV,") != std::string::npos;
    rmc_files += file.find("$GPRMC,") != std::string::npos;
    ASSERT_GE(file.size(), 2u);
    ASSERT_LT(file.size(), static_cast<size_t>(NMEA_SENTENCE_BUF) + 2);
    ASSERT_EQ(file.substr(file.size() - 2), "\r\n");
    std::string body = file.substr(0, file.size() - 2);
    for (size_t pos = 0; pos < body.size();) {
      size_t end = body.find("\r\n", pos);
      ASSERT_NE(end, std::string::npos) << "a sentence without its line end: " << body.substr(pos);
      std::string line = body.substr(pos, end - pos);
      ASSERT_TRUE(line.starts_with("$GPGSV,") || line.starts_with("$GPRMC,") || line.starts_with("$GPGGA,"))
          << line;
      ASSERT_GE(line.size(), 3u);
      char want[4];
      std::snprintf(want, sizeof want, "*%02x", xor_after_dollar(line.substr(0, line.size() - 3)));
      ASSERT_EQ(line.substr(line.size() - 3), want) << line;
      pos = end + 2;
    }
  }
  // Most edited reports still carry sentences, so the writing paths were taken, not just the rejections.
  EXPECT_GT(gsv_files, 100);
  EXPECT_GT(rmc_files, 100);
}

TEST(NmeaGsv, RandomLinesInSmallBuffers) {
  unsigned state = 777;
  auto next = [&state] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  for (int round = 0; round < 1500; ++round) {
    std::string line = "+ZGMEASURE: 1,0," + std::to_string(static_cast<int>(next() % 40) - 4);
    int pairs = static_cast<int>(next() % 40);
    for (int i = 0; i < pairs; ++i)
      line += "," + std::to_string(next()) + "," + std::to_string(next() % 1000);
    size_t size = 1 + next() % 600;
    // The buffer sits between guard bytes that must stay as they are.
    std::vector<char> mem(size + 32, '\x5a');
    char* text = mem.data() + 16;
    std::memset(text, 0, size);
    std::vector<char> l(line.begin(), line.end());
    l.push_back('\0');
    int got = parse_gsv(l.data(), text, static_cast<int>(size));
    ASSERT_GE(got, 0);
    ASSERT_LT(static_cast<size_t>(got), size);
    ASSERT_EQ(text[got], '\0');
    for (size_t i = 0; i < 16; ++i) {
      ASSERT_EQ(mem[i], '\x5a');
      ASSERT_EQ(mem[16 + size + i], '\x5a');
    }
    // What went in is whole sentences only.
    std::string out(text, static_cast<size_t>(got));
    ASSERT_TRUE(out.empty() || out.ends_with("\r\n")) << out;
  }
}

TEST(NmeaFile, EachWriteReplacesTheFile) {
  TempDir dir;
  std::string p = (dir.path() / "nmea.log").string();
  std::string first = "$GPGGA,1*00\r\n$GPRMC,2*00";
  EXPECT_EQ(record_nmea_setence(first.c_str(), static_cast<int>(first.size()), p.c_str(), nullptr),
            static_cast<int>(first.size() + 2));
  EXPECT_EQ(read_file(p), first + "\r\n");
  std::string second = "$GPGSV,3*00";
  EXPECT_EQ(record_nmea_setence(second.c_str(), static_cast<int>(second.size()), p.c_str(), nullptr),
            static_cast<int>(second.size() + 2));
  EXPECT_EQ(read_file(p), second + "\r\n");
  // The length bounds what is written, and so does the text's NUL.
  EXPECT_EQ(record_nmea_setence("$GPABCDEF", 5, p.c_str(), nullptr), 7);
  EXPECT_EQ(read_file(p), "$GPAB\r\n");
  char with_nul[] = "$GP\0XYZ";
  EXPECT_EQ(record_nmea_setence(with_nul, 7, p.c_str(), nullptr), 5);
  EXPECT_EQ(read_file(p), "$GP\r\n");
}

TEST(NmeaFile, UnopenableFileIsMinusOne) {
  TempDir dir;
  std::string p = (dir.path() / "missing" / "nmea.log").string();
  EXPECT_EQ(record_nmea_setence("$GPGGA", 6, p.c_str(), nullptr), -1);
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(record_nmea_setence("$GPGGA", 6, nullptr, nullptr), -1);
}

TEST(NmeaHeader, CompilesAsC) { EXPECT_EQ(nmea_header_compiles_as_c(), NMEA_SENTENCE_BUF); }

}  // namespace

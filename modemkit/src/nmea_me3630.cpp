// NMEA sentences for the 19D2:0396, which reports positions ("+ZGPSR:") and satellite measurements
// ("+ZGMEASURE:") on its AT port instead of a GNSS port: they become $GPRMC, $GPGGA and $GPGSV
// sentences, each with its checksum, in the same file the NMEA reader writes.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "modemkit/nmea.h"
#include "support/log.h"

namespace {

// Appends "<body>*<checksum>\r\n" to the NUL-terminated text of `size` bytes when all of it fits;
// a sentence cut short would be worse than none.
bool append_sentence(char* text, size_t size, const char* body) {
  size_t have = strnlen(text, size);
  if (have >= size) return false;
  size_t room = size - have;
  unsigned char crc = genNmeaCRC(body);
  int n = std::snprintf(text + have, room, "%s*%02hhx\r\n", body, crc);
  if (n < 0 || static_cast<size_t>(n) >= room) {
    text[have] = '\0';
    return false;
  }
  return true;
}

// Decimal number of a token, clamped to int (values come from the modem).
int to_int(const char* s) {
  long v = std::strtol(s, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

struct Satellite {
  int id;
  int signal;  // tenths of a dB-Hz
};

// Reads one "+ZGPSR:" line and appends its $GPRMC and $GPGGA sentences.
void append_position(const char* line, char* text, size_t size) {
  double utc = 0, hdop = 0, altitude = 0, course = 0, kmh = 0, knots = 0;
  char lat[20] = {0}, lon[20] = {0}, date[7] = {0};
  int fix = 0, sats = 0;
  int got = std::sscanf(line, "%*[^:]: %lf,%19[^,],%19[^,],%lf,%lf,%d,%lf,%lf,%lf,%6s,%d", &utc, lat, lon,
                        &hdop, &altitude, &fix, &course, &kmh, &knots, date, &sats);
  // A report that lost fields (the modem has no fix yet, or the line was cut) has nothing to say.
  if (got != 11) {
    support::log("position report without all its fields (%d of 11), no sentences", got < 0 ? 0 : got);
    return;
  }
  char body[NMEA_SENTENCE_BUF];
  int n = std::snprintf(body, sizeof body, "$GPRMC,%09.2lf,A,%s,%c,%s,%c,%.1lf,%.1lf,%s,,,D", utc, lat,
                        lat[std::strlen(lat) - 1], lon, lon[std::strlen(lon) - 1], knots, course, date);
  if (n > 0 && static_cast<size_t>(n) < sizeof body) append_sentence(text, size, body);
  n = std::snprintf(body, sizeof body, "$GPGGA,,,,,,,,%.1lf,%.1lf,,,,,", hdop, altitude);
  if (n > 0 && static_cast<size_t>(n) < sizeof body) append_sentence(text, size, body);
}

}  // namespace

MODEMKIT_API unsigned char genNmeaCRC(const char* sentence) {
  unsigned char crc = 0;
  if (sentence == nullptr || sentence[0] == '\0') return 0;
  for (const char* p = sentence + 1; *p != '\0'; ++p) crc ^= static_cast<unsigned char>(*p);
  return crc;
}

MODEMKIT_API int parse_gsv(char* line, char* text, int size) {
  if (text == nullptr || size <= 0) return 0;
  const size_t cap = static_cast<size_t>(size);
  if (line == nullptr || std::strstr(line, "+ZGMEASURE:") == nullptr)
    return static_cast<int>(strnlen(text, cap));

  // Tokens: 0 the tag, 1 and 2 not used here, 3 the satellite count, then (id, signal) pairs.
  long long count = 0;
  std::vector<Satellite> sats;
  int index = 0;
  const char* pending_id = nullptr;
  char* save = nullptr;
  for (char* tok = strtok_r(line, ":,\r\n", &save); tok != nullptr;
       tok = strtok_r(nullptr, ":,\r\n", &save), ++index) {
    if (std::strcmp(tok, "+ZGPSR") == 0) break;
    if (index < 3) continue;
    if (index == 3) {
      count = to_int(tok);
      continue;
    }
    if (pending_id == nullptr) {
      pending_id = tok;
      continue;
    }
    // Pairs beyond the stated count are not reported.
    if (count > 0 && sats.size() < static_cast<unsigned long long>(count))
      sats.push_back(Satellite{to_int(pending_id), to_int(tok)});
    pending_id = nullptr;
  }
  if (count <= 0) return static_cast<int>(strnlen(text, cap));

  const long long sentences = (count + 3) / 4;
  const size_t listed = static_cast<size_t>(count) < sats.size() ? static_cast<size_t>(count) : sats.size();
  char body[NMEA_SENTENCE_BUF];
  for (long long j = 1; j <= sentences; ++j) {
    int n = std::snprintf(body, sizeof body, "$GPGSV,%lld,%lld,%lld", sentences, j, count);
    size_t first = static_cast<size_t>(j - 1) * 4;
    for (size_t k = first; k < first + 4 && k < listed && n > 0 && static_cast<size_t>(n) < sizeof body;
         ++k) {
      int m = std::snprintf(body + n, sizeof body - static_cast<size_t>(n), ",%d,00,000,%.01f", sats[k].id,
                            sats[k].signal * 0.1);
      if (m < 0)
        n = -1;
      else
        n += m;
    }
    // Later sentences cannot fit where this one did not: stop at the first that does not.
    if (n < 0 || static_cast<size_t>(n) >= sizeof body || !append_sentence(text, cap, body)) break;
  }
  return static_cast<int>(strnlen(text, cap));
}

MODEMKIT_API int record_me3630_nmea_setence(char* chunk, int len, const char* path, usb_device* device) {
  char text[NMEA_SENTENCE_BUF] = {0};
  size_t n = (chunk != nullptr && len > 0) ? strnlen(chunk, static_cast<size_t>(len)) : 0;
  // Lines are cut out of a terminated copy, so nothing is read or written beyond the chunk's length.
  std::unique_ptr<char[]> copy{new (std::nothrow) char[n + 1]};
  if (!copy) return record_nmea_setence(text, 0, path, device);
  if (n > 0) std::memcpy(copy.get(), chunk, n);
  copy[n] = '\0';

  char* line = copy.get();
  while (line != nullptr) {
    char* end = std::strstr(line, "\r\n");
    if (end != nullptr) *end = '\0';
    if (std::strstr(line, "+ZGMEASURE:") != nullptr) {
      parse_gsv(line, text, sizeof text);
    } else if (const char* tag = std::strstr(line, "+ZGPSR:")) {
      append_position(tag, text, sizeof text);
    }
    line = end != nullptr ? end + 2 : nullptr;
  }
  return record_nmea_setence(text, static_cast<int>(strnlen(text, sizeof text)), path, device);
}

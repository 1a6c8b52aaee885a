// The JSON reader the fleet reads Prometheus' and Alertmanager's answers with, and the query answer
// on top of it: what RFC 8259 accepts is read whole (escapes, surrogate pairs, nesting), what it does
// not is refused with nothing half-read.
#include <gtest/gtest.h>

#include <string>

#include "routerbox/fleet.h"
#include "routerbox/jsonread.h"

using routerbox::JsonValue;

namespace {

TEST(JsonRead, ReadsWhatTheServersSend) {
  JsonValue v;
  std::string why;
  ASSERT_TRUE(routerbox::parse_json(
      " {\"status\":\"firing\",\"n\":-1.5e2,\"ok\":true,\"none\":null,\"list\":[1,[],{}],"
      "\"s\":\"a\\\"b\\\\c\\/d\\n\\u00e9\\ud83d\\ude00\"} \n",
      v, &why))
      << why;
  EXPECT_EQ(v.type, JsonValue::Type::Object);
  EXPECT_EQ(v.str("status"), "firing");
  ASSERT_NE(v.get("n"), nullptr);
  EXPECT_EQ(v.get("n")->number, -150.0);
  EXPECT_TRUE(v.get("ok")->boolean);
  EXPECT_EQ(v.get("none")->type, JsonValue::Type::Null);
  ASSERT_EQ(v.get("list")->items.size(), 3u);
  EXPECT_EQ(v.get("list")->items[1].type, JsonValue::Type::Array);
  // é is C3 A9 in UTF-8, U+1F600 (a surrogate pair) F0 9F 98 80.
  EXPECT_EQ(v.str("s"), "a\"b\\c/d\n\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(v.get("missing"), nullptr);
  EXPECT_EQ(v.str("n"), "");  // not a string
}

TEST(JsonRead, RefusesWhatIsNotJson) {
  const char* bad[] = {
      "",             // nothing
      "{",            // not closed
      "{\"a\":1,}",   // trailing comma
      "[1 2]",        // no comma
      "{\"a\" 1}",    // no colon
      "{a:1}",        // unquoted name
      "\"ab",         // string not closed
      "\"a\x01\"",    // control character
      "\"\\x41\"",    // unknown escape
      "\"\\ud83d\"",  // lone high surrogate
      "\"\\ude00\"",  // lone low surrogate
      "01",           // leading zero
      "1.",           // no fraction digits
      "-",            // no digits
      "tru",          // short word
      "{\"a\":1} x",  // text after the value
      "NaN",          // not a JSON number
  };
  for (const char* text : bad) {
    JsonValue v;
    v.type = JsonValue::Type::Array;
    std::string why;
    EXPECT_FALSE(routerbox::parse_json(text, v, &why)) << text;
    EXPECT_FALSE(why.empty()) << text;
    EXPECT_EQ(v.type, JsonValue::Type::Null) << text;  // nothing half-read is left
  }
  // Nesting is bounded: a hostile answer cannot run the reader out of stack.
  JsonValue v;
  EXPECT_FALSE(routerbox::parse_json(std::string(100000, '['), v));
  EXPECT_TRUE(routerbox::parse_json(std::string(60, '[') + std::string(60, ']'), v));
}

TEST(QueryAnswer, SeriesWithTheirLabelsAndValues) {
  std::vector<routerbox::PromSample> out;
  std::string why;
  ASSERT_TRUE(routerbox::parse_query_vector(
      "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":["
      "{\"metric\":{\"__name__\":\"router_cellular_rssi_dbm\",\"router\":\"r\\\"1\",\"sim\":\"1\"},"
      "\"value\":[1700000000.5,\"-93\"]},"
      "{\"metric\":{},\"value\":[1700000000.5,\"NaN\"]}]}}",
      out, &why))
      << why;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].labels.at("router"), "r\"1");
  EXPECT_EQ(out[0].value, -93.0);
  EXPECT_TRUE(out[1].value != out[1].value);  // NaN

  const char* refused[] = {
      "{\"status\":\"error\",\"error\":\"parse error\"}",
      "{\"status\":\"success\",\"data\":{\"resultType\":\"matrix\",\"result\":[]}}",
      "{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[{\"metric\":{}}]}}",
      ("{\"status\":\"success\",\"data\":{\"resultType\":\"vector\",\"result\":[{\"metric\":{},"
       "\"value\":[1,\"x\"]}]}}"),  // a value that is not a number
      "<html>",
  };
  for (const char* body : refused) EXPECT_FALSE(routerbox::parse_query_vector(body, out)) << body;
}

TEST(FleetSummary, OneLinePerRouterWithItsAlerts) {
  routerbox::RouterStatus a;
  a.name = "r1";
  a.region = "region1";
  a.up = true;
  a.model = "EC25";
  a.registration = 1;
  a.technology = "LTE";
  a.has_rssi = a.has_rsrp = true;
  a.rssi = -85;
  a.rsrp = -115;
  a.alerts = {"CellularSignalWeak", "ModemTemperatureHigh"};
  routerbox::RouterStatus b;
  b.name = "r2";
  const std::string t = routerbox::format_status({a, b});
  EXPECT_EQ(t,
            "ROUTER  REGION   UP    MODEL  REGISTRATION   TECH    RSSI   RSRP  ALERTS\n"
            "r1      region1  yes   EC25   home           LTE      -85   -115  "
            "CellularSignalWeak,ModemTemperatureHigh\n"
            "r2      -        no    -      -              -          -      -  -\n");
  EXPECT_EQ(routerbox::registration_text(5), "roaming");
  EXPECT_EQ(routerbox::registration_text(3), "denied");
  EXPECT_EQ(routerbox::registration_text(4), "unknown");
  EXPECT_EQ(routerbox::registration_text(0), "not searching");
}

}  // namespace

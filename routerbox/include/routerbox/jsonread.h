// A reader for the JSON documents the fleet's monitoring servers answer with (Prometheus' query API,
// Alertmanager's webhook notifications): the whole document into a tree of values. Strict (RFC 8259):
// a document that is not JSON is refused, never half-read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace routerbox {

struct JsonMember;

struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  double number = 0;
  std::string text;                // a String's text (UTF-8)
  std::vector<JsonValue> items;    // an Array's values
  std::vector<JsonMember> fields;  // an Object's members, in document order

  // The member `name` of an Object (the last one of that name), nullptr when there is none or this is
  // not an Object.
  const JsonValue* get(std::string_view name) const;
  // The text of the String member `name`, "" when there is none.
  std::string str(std::string_view name) const;
};

struct JsonMember {
  std::string name;
  JsonValue value;
};

// Parses `text` (one JSON value, white space around it allowed) into `out`. False, with the reason and
// the offset in `why`, when it is not JSON; nesting deeper than 64 levels is refused as well.
bool parse_json(std::string_view text, JsonValue& out, std::string* why = nullptr);

}  // namespace routerbox

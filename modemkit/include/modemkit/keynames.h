// Names for the configuration store's cellular keys: each key is named after the cellular_info record
// field the store groups move through it (0x801E1001 is "operator_name"), so tools can show and take
// names instead of hex. Built from the group tables themselves; keys whose field only restates the
// key ("key_801e0701") have no name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemkit {

struct KeyName {
  uint32_t key = 0;
  std::string name;
  bool number = false;  // the field is a number (the store holds it as int or uint), not text
};

// Every named key, sorted by key, one name per key.
const std::vector<KeyName>& key_names();

// The name of `key`, or nullptr when it has none.
const char* key_name(uint32_t key);

// Whether `key` is named and its field is a number.
bool key_holds_number(uint32_t key);

// The key called `name`; nothing when no key or more than one key has that name.
std::optional<uint32_t> key_by_name(std::string_view name);

}  // namespace modemkit

// The key name table, derived once from the store-group tables (group_tables.h).
#include "modemkit/keynames.h"

#include <algorithm>
#include <map>

#include "group_tables.h"

namespace modemkit {
namespace {

using namespace tables;

// A field that is only the key again ("key_801e0701", "sim_lock.key_801e3601") tells nothing.
bool meaningful(std::string_view field) {
  const std::size_t dot = field.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? field : field.substr(dot + 1);
  return last.substr(0, 4) != "key_";
}

// The name of repetition i of a field written for its first element ("profile_apn[0]").
std::string element(std::string_view field, uint32_t i, bool repeated) {
  if (!repeated) return std::string(field);
  if (field.size() > 3 && field.substr(field.size() - 3) == "[0]") field.remove_suffix(3);
  return std::string(field) + "[" + std::to_string(i) + "]";
}

struct Table {
  std::vector<KeyName> by_key;
  std::map<std::string, uint32_t, std::less<>> by_name;  // only names of exactly one key
};

Table build() {
  // The first name a key gets wins: write lists first (what the host publishes), then read lists,
  // both in group order, then the APN profile slots and the band name table.
  std::map<uint32_t, std::pair<std::string, bool>> names;  // name, holds a number
  auto add = [&](uint32_t key, std::string name, Kind kind) {
    const bool number = kind != Kind::Text && kind != Kind::EmptyText;
    names.emplace(key, std::make_pair(std::move(name), number));
  };
  for (bool writes : {true, false}) {
    for (const Group& g : kGroups) {
      const List& l = writes ? g.write : g.read;
      for (std::size_t i = 0; i < l.count; ++i) {
        const Item& it = l.items[i];
        if (it.field == nullptr || !meaningful(it.field)) continue;
        for (uint32_t r = 0; r < it.count; ++r)
          add(it.key + r * it.key_step, element(it.field, r, it.count > 1), it.kind);
      }
    }
  }
  // SIM A's profiles 16 to 31 land on the keys of SIM B's profiles 0 to 15 (and so on along the
  // stride): a key shared that way is named after its lowest profile.
  for (uint32_t p = 0; p < CELLULAR_APN_PROFILES; ++p)
    for (const ApnItem& a : kApnItems)
      if (meaningful(a.field)) add(a.key + kApnKeyStride * p, element(a.field, p, true), a.kind);
  for (uint32_t c = 0; c < CELLULAR_BAND_COLUMNS; ++c)
    for (uint32_t r = 0; r < CELLULAR_BAND_ROWS; ++r)
      add(kBandColumns[c].key + r, "band_table[" + std::to_string(c) + "][" + std::to_string(r) + "]",
          Kind::Text);

  Table t;
  std::map<std::string, int> uses;
  for (const auto& [key, named] : names) ++uses[named.first];
  for (const auto& [key, named] : names) {
    const std::string& name = named.first;
    t.by_key.push_back({key, name, named.second});
    if (uses[name] == 1) t.by_name.emplace(name, key);
  }
  return t;
}

const Table& table() {
  static const Table t = build();
  return t;
}

}  // namespace

const std::vector<KeyName>& key_names() { return table().by_key; }

const char* key_name(uint32_t key) {
  const auto& v = table().by_key;
  auto it =
      std::lower_bound(v.begin(), v.end(), key, [](const KeyName& k, uint32_t want) { return k.key < want; });
  return it != v.end() && it->key == key ? it->name.c_str() : nullptr;
}

bool key_holds_number(uint32_t key) {
  const auto& v = table().by_key;
  auto it =
      std::lower_bound(v.begin(), v.end(), key, [](const KeyName& k, uint32_t want) { return k.key < want; });
  return it != v.end() && it->key == key && it->number;
}

std::optional<uint32_t> key_by_name(std::string_view name) {
  const auto& m = table().by_name;
  auto it = m.find(name);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

}  // namespace modemkit

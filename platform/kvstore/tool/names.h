// Names in the kvstore tool: keys given by their name (operator_name, dashboard_enable) instead of
// hex, dump lines annotated with the name ("  # operator_name"), and dump's PREFIX filter. The
// cellular keys' names are lent by the cellular layer at link time (lent_names.h); those of the
// router's other programs (usagemond, vlan, wanguard, acsdoc) are tables of names.cpp.
#ifndef CELLROUTER_KVSTORE_NAMES_H
#define CELLROUTER_KVSTORE_NAMES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvs::names {

// A key written in hex (0x801E1001) or by its name (operator_name).
std::optional<uint32_t> parse_key_or_name(std::string_view s);

// What `dump PREFIX` keeps: keys whose hex form starts with PREFIX (0x801E, either case), or, for a
// PREFIX that is not hex, keys whose name starts with it (sim_profile_simA.).
struct Filter {
  std::string prefix;  // empty: every key
  bool by_name = false;
};
std::optional<Filter> parse_filter(std::string_view s, std::string &why);
bool matches(const Filter &f, uint32_t key);

// Why `kvstore set KEY KIND` does not fit a named key (a number field given str, raw or ip); "" when
// it fits or the key has no name.
std::string refuse_kind(uint32_t key, std::string_view kind);

// `line` with "  # NAME" appended when `key` has a name.
std::string annotate(std::string line, uint32_t key);

// `line` without the "  # NAME" a named dump appended, when NAME is the name of the line's key; any
// other line as it stands.
std::string_view strip_annotation(std::string_view line);

}  // namespace kvs::names

#endif

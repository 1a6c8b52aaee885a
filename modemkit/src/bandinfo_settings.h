// Factory values of the record's dial-up settings. These are codes and passwords the router ships with;
// they live here, in one place, and nowhere else in the library, so a build for another operator changes
// them in this one file. Nothing logs them.
#pragma once

namespace modemkit::bandinfo {

struct DialDefaults {
  const char* access_code;       // four-digit code of both SIM profiles
  const char* phone_number;      // ten-digit dial number of both SIM profiles
  const char* password_simA[3];  // passwords of SIM A's profiles 0-2
  const char* password_simB[3];  // passwords of SIM B's profiles 0-2
};

inline constexpr DialDefaults kDialDefaults = {
    "5186",
    "0987654321",
    {"brvyl0", "brvyl1", "brvyl2"},
    {"crwzm0", "crwzm1", "crwzm2"},
};

}  // namespace modemkit::bandinfo

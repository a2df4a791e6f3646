// The application's identity, shared by every layer: the name and version the self test and
// the dialogs show, and the identifier that names its data folder.
#pragma once

#include <string_view>

#include "orv_version.h"  // generated: the version and identifier are set in CMake

namespace orv {

inline constexpr std::string_view kAppName = "Orvalis";
inline constexpr std::string_view kAppVersion = ORV_VERSION;
inline constexpr unsigned kAppVersionMajor = ORV_VERSION_MAJOR;
inline constexpr unsigned kAppVersionMinor = ORV_VERSION_MINOR;
inline constexpr unsigned kAppVersionPatch = ORV_VERSION_PATCH;
inline constexpr std::string_view kAppIdentifier = ORV_APP_IDENTIFIER;

}  // namespace orv

// Fixed identity of the application.
#pragma once

namespace vesk::identity {

// Holds the names, version and window size of the application as compile-time constants.
inline constexpr const char* kProductName = "Vesk Wallet";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "com.corvane.veskwallet";
inline constexpr const char* kPackageName = "vesk-wallet";
// The escapes are the UTF-8 bytes of an em dash. The space after \x94 must stay: hex escapes are
// greedy and would swallow the B that follows.
inline constexpr const char* kDescription =
    "Vesk Wallet \xE2\x80\x94 B-VESKS wallet + encrypted chat + compute, guarded by the Plim";
inline constexpr const char* kWindowTitle = "Vesk Wallet \xE2\x80\x94 the Plim guards your coins";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 800;

}  // namespace vesk::identity

#pragma once
// Which addresses a locale's font may be downloaded from: https only. The
// test build links its own answer, which also lets it reach a local server
// over plain http.
#include <string>

bool fontAddressAllowed(const std::string& url);

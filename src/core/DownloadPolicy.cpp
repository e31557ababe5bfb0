#include "core/DownloadPolicy.h"

// Kept in a file of its own so that the test build can link another answer.
bool fontAddressAllowed(const std::string& url) { return url.compare(0, 8, "https://") == 0; }

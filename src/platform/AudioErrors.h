#pragma once
#include <string>

// The sound system's C library reports its errors on standard error by
// default, a dozen lines per start when no sound device exists. These route
// them into the program instead: while a collection is open they are counted
// and the first kept; outside one each distinct message is logged once.
namespace AudioErrors {

// Installs the route when the library is present; safe to call repeatedly.
void install();
// Starts counting messages (drops what an earlier collection left).
void beginCollect();
// Ends the collection: the number of messages seen and the first of them.
int endCollect(std::string& first);

}  // namespace AudioErrors

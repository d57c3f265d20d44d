// The engine of the browser page has no main of its own: the page drives it
// through the session library's C interface (session/c_api.h), whose entry
// points the link exports.
#include "session/c_api.h"

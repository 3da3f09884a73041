// Qt for the database classes: drivers are plugins, which Qt loads only
// once an application object exists.
#pragma once

namespace kx::sql {

// Makes sure the application object exists (the starter the runner gave,
// else a core application object of our own).  Main thread only.
void startQt();

}  // namespace kx::sql

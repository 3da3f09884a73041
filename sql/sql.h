// The database library as the runners see it.  Nothing here names Qt.
#pragma once

namespace kx::sql {

// Hands the database classes to the class library, which registers them
// in their place among its groups; call before classes::registerClasses
// (later calls do nothing).
void registerExports();

// How the application object is made when a database is first used: the
// graphical runner passes its own, so that windows can come later.
// Without one, a core application object is made.
void setApplicationStarter(void (*start)());

}  // namespace kx::sql

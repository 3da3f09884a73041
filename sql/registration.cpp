// The database library's place among the class groups.
#include "classes/registry.h"
#include "sql/connection.h"
#include "sql/sql.h"

namespace kx::sql {

void registerExports() { classes::setDatabaseClassGroup(registerDatabaseClasses); }

}  // namespace kx::sql

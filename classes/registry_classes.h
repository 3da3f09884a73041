// CRegistry and CRegKeyInfo: the registry of scripts, kept in the settings
// store (runtime/settings_store.h).
#pragma once

namespace kx::classes {

void registerRegistryClasses();  // CRegistry, then CRegKeyInfo

}  // namespace kx::classes

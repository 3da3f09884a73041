// Registration of the file-search functions (FindFirst, FindNext, FindClose).
#pragma once

namespace kx::classes {
void registerSearchExports();
}
